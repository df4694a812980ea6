// Installations over an existing installation that holds user data, when things go wrong: damaged,
// cut or missing payloads, a full disc, Quit during the expansion, a second installer at the same
// time, the process killed at several moments, and a file or a link where the folder would be. The
// previous installation is lost in none of them; the new one replaces it only complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/Engine.h"
#include "engine/StagingFolder.h"
#include "tests/common/children.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

const char* kInstallationFailed = "Installation Failed";

// Waits until a file exists (a stand-in program wrote it), at most `seconds`.
bool AwaitFile(const fs::path& file, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class PayloadFaultsBase : public EngineProcess {
 protected:
  fs::path Target() const { return sb().applications / "Product"; }
  fs::path Staging() const { return engine::StagingFolderPath(sb().applications.string() + "/", "Product"); }

  // The previous installation: its own files and what the user keeps in it.
  void MakePrevious() {
    sb().Write(Target() / "old.txt", "old");
    sb().Write(Target() / "user" / "notes.txt", "the user's notes");
  }
  void ExpectPreviousWhole() const {
    EXPECT_EQ(sb().Read(Target() / "old.txt"), "old");
    EXPECT_EQ(sb().Read(Target() / "user" / "notes.txt"), "the user's notes");
    EXPECT_FALSE(fs::exists(Target() / "readme.txt")) << "nothing of the new installation mixed in";
  }
  void ExpectNewComplete() const {
    ExpectInstalled(Target());
    EXPECT_FALSE(fs::exists(Target() / "old.txt"));
  }
  // Nothing staged, no archive and no hidden half file is left beside the target.
  void ExpectNothingLeftBeside() const {
    EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
  }

  // Every item below a folder, by its path relative to it, folders marked with a trailing "/".
  static std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> items;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string rel = fs::relative(e.path(), folder).string();
      items.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return items;
  }

  // A stand-in for the zip opener in the bundle's own folder, where the installer looks first.
  void StandInOpener(const testkit::Bundle& b, const std::string& script) {
    sb().Write(b.executable.parent_path() / "ditto", "#!/bin/sh\n" + script, true);
  }
  std::string RealOpener() const { return "'" + testkit::DittoPath().string() + "' \"$@\""; }
  std::string Signal(const std::string& name) const { return "'" + (sb().dir / name).string() + "'"; }
};

// ---------------------------------------------------------------------------------------------
// Payloads and discs that cannot give a complete installation.

enum class Fault { kDamaged, kTruncated, kMissing, kOtherFolder, kDiscFullForArchive, kDiscFullForExpansion };

struct FaultCase {
  const char* name;
  Fault fault;
};
std::ostream& operator<<(std::ostream& o, const FaultCase& c) {
  return o << c.name;
}

class PayloadFaults : public PayloadFaultsBase, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PayloadFaults, PreviousInstallationStaysWholeAndNothingIsLeft) {
  const Fault fault = GetParam().fault;
  std::optional<ScopedMount> disc;
  if (fault == Fault::kDiscFullForArchive || fault == Fault::kDiscFullForExpansion) {
    disc.emplace(sb().applications, ScopedMount::Tmpfs(fault == Fault::kDiscFullForArchive ? "1m" : "2m"));
    if (!disc->Mounted()) GTEST_SKIP() << "a small disc needs root and mount";
  }
  MakePrevious();
  json extra;
  const fs::path product = Product();
  switch (fault) {
    case Fault::kDamaged:
      extra = {{"payload_zip", sb().Write("junk.zip", std::string(5000, 'j')).string()}};
      break;
    case Fault::kMissing:
      extra = {{"no_payload", true}};
      break;
    case Fault::kOtherFolder:
      extra = {{"payload", Product("Other").string()}};
      break;
    case Fault::kTruncated:
      extra = {{"payload", product.string()}};
      break;
    case Fault::kDiscFullForArchive:
    case Fault::kDiscFullForExpansion:
      // 1.5 MB: the archive does not fit on 1 MB; on 2 MB it fits, but its expansion beside it not.
      sb().Write(product / "data.bin", RandomBytes(1500000, 3));
      extra = {{"payload", product.string()}};
      break;
  }
  const testkit::Bundle b = Make(
      {{"fApplicationFolder", true}, {"fPromptToReplace", true}, {"fExecuteAfterName", "ReadMe.txt"}}, [&] {
        extra["resources"] = {{"ReadMe.txt", sb().Write("ReadMe.txt", "read me").string()}};
        return extra;
      }());
  if (fault == Fault::kTruncated)
    fs::resize_file(b.resources / "Data2", fs::file_size(b.resources / "Data2") / 2);

  const testkit::RunResult r = Run(b, {kInstall, "YesNoDialog: press OKBtn", kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
  ExpectPreviousWhole();
  ExpectNothingLeftBeside();
  // A failed installation opens nothing afterwards.
  EXPECT_EQ(r.First("launch", [](const json& e) { return e.value("kind", "") != "zip"; }), nullptr)
      << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PayloadFaults,
    ::testing::Values(FaultCase{"DamagedPayload", Fault::kDamaged},
                      FaultCase{"TruncatedPayload", Fault::kTruncated},
                      FaultCase{"MissingPayload", Fault::kMissing},
                      FaultCase{"ArchiveWithoutTheInstallationFolder", Fault::kOtherFolder},
                      FaultCase{"DiscFullForTheArchive", Fault::kDiscFullForArchive},
                      FaultCase{"DiscFullForTheExpansion", Fault::kDiscFullForExpansion}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The process ended from outside: asked to quit, or killed, at several moments.

enum class Ending {
  kQuitDuringExpansion,
  kKilledAsExpansionStarts,
  kKilledOnceExpanded,
  kKilledAfterTheSwap
};

struct EndingCase {
  const char* name;
  Ending ending;
};
std::ostream& operator<<(std::ostream& o, const EndingCase& c) {
  return o << c.name;
}

class PayloadEndings : public PayloadFaultsBase, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(PayloadEndings, PreviousOrNewInstallationIsWholeAndTheNextRunCleansUp) {
  const Ending ending = GetParam().ending;
  MakePrevious();
  json fields = {{"fApplicationFolder", true}};
  json extra = json::object();
  testkit::RunOptions options;
  // The stand-ins end the installer: the process that wrote the transcript, since neither the
  // program opened afterwards (a session of its own) nor the expansion (under its session's guard)
  // is the installer's child.
  options.transcript = sb().NewFile("transcript", "jsonl");
  const std::string installer =
      "$(sed -n '1s/.*\"pid\":\\([0-9]*\\).*/\\1/p' '" + options.transcript.string() + "')";
  if (ending == Ending::kKilledAfterTheSwap) {
    // The program opened once the payload is in place ends the installer.
    const std::string script = "#!/bin/sh\npid=" + installer + "\n[ -n \"$pid\" ] && kill -KILL \"$pid\"\n";
    fields["fExecuteAfterName"] = "end-installer";
    extra["resources"] = {{"end-installer", sb().Write("end-installer", script, true).string()}};
  }
  const testkit::Bundle b = Make(fields, extra);
  switch (ending) {
    case Ending::kQuitDuringExpansion:
      // The system asks the installer to end while the opener is still at work.
      StandInOpener(b,
                    "echo $$ > " + Signal("opener-pid") + "\nkill -TERM " + installer + "\nexec sleep 600\n");
      break;
    case Ending::kKilledAsExpansionStarts:
      StandInOpener(b, "kill -KILL " + installer + "\nexit 1\n");
      break;
    case Ending::kKilledOnceExpanded:
      StandInOpener(b, RealOpener() + "\nkill -KILL " + installer + "\n");
      break;
    case Ending::kKilledAfterTheSwap:
      break;
  }
  options.killStrays = false;
  const testkit::RunResult first = Run(b, {kInstall}, options);

  if (ending == Ending::kQuitDuringExpansion) {
    EXPECT_EQ(first.exitCode, 0) << first.Describe();
    EXPECT_TRUE(first.Messages().empty()) << first.Describe();
    ExpectPreviousWhole();
    ExpectNothingLeftBeside();
    // The opener was stopped, not left running.
    const int pid = std::stoi(sb().Read(sb().dir / "opener-pid"));
    EXPECT_NE(::kill(pid, 0), 0) << "the opener still runs";
  } else if (ending == Ending::kKilledAfterTheSwap) {
    // The installer may have ended by itself before the signal reached it; either way the new
    // installation is complete. The run holds its claim on the product until its last step, so a
    // kill before that leaves the claimed staging folder, with nothing staged in it, for the next
    // run to clear.
    ExpectNewComplete();
    const fs::path staging = sb().applications / ".Product.tarvstub-staging";
    if (fs::exists(fs::symlink_status(staging))) {
      EXPECT_EQ(ApplicationsEntries(), (std::vector<std::string>{".Product.tarvstub-staging", "Product"}));
      for (const std::string& item : Listing(staging)) EXPECT_EQ(item, "new/") << "staged and left";
    } else {
      ExpectNothingLeftBeside();
    }
  } else {
    EXPECT_EQ(first.exitCode, -1) << first.Describe();
    ExpectPreviousWhole();
  }

  // The next run, with the system's own opener, finds the leftovers and installs.
  fs::remove(b.executable.parent_path() / "ditto");
  if (fields.contains("fExecuteAfterName")) fs::remove(b.resources / "end-installer");
  const testkit::RunResult second = Run(b, {kInstall});
  ASSERT_EQ(second.exitCode, 0) << second.Describe();
  EXPECT_TRUE(second.Messages().empty()) << second.Describe();
  ExpectNewComplete();
  ExpectNothingLeftBeside();
}

INSTANTIATE_TEST_SUITE_P(Table, PayloadEndings,
                         ::testing::Values(EndingCase{"QuitDuringTheExpansion", Ending::kQuitDuringExpansion},
                                           EndingCase{"KilledAsTheExpansionStarts",
                                                      Ending::kKilledAsExpansionStarts},
                                           EndingCase{"KilledOnceExpanded", Ending::kKilledOnceExpanded},
                                           EndingCase{"KilledAfterTheSwap", Ending::kKilledAfterTheSwap}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayloadFaultsBase, PreviousInstallationMovedAsideByAnInterruptedRunGoesBackFirst) {
  // A run ended between moving the previous installation aside and moving the new one in (where the
  // file system cannot exchange two items in one step): the next run puts it back before it asks.
  sb().Write(Staging() / "old" / "old.txt", "old");
  sb().Write(Staging() / "old" / "user" / "notes.txt", "the user's notes");
  sb().Write(Staging() / "new" / "Product" / "half.txt", "half");
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPromptToReplace", true}});
  const testkit::RunResult r = Run(b, {kInstall, "YesNoDialog: press CancelBtn"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.LastWindow("YesNoDialog"), nullptr)
      << "the previous installation is there again to be asked about";
  ExpectPreviousWhole();
  ExpectNothingLeftBeside();
}

// ---------------------------------------------------------------------------------------------
// Two installers over the same target at once: the second ends with a message, nothing lost.

TEST_F(PayloadFaultsBase, SecondInstallerAtTheSameTimeEndsWithAMessage) {
  MakePrevious();
  const testkit::Bundle first = Make({{"fApplicationFolder", true}});
  StandInOpener(first, ": > " + Signal("opener-started") + "\nwhile [ ! -e " + Signal("opener-go") +
                           " ]; do sleep 0.01; done\n" + RealOpener() + "\n");
  json description = {{"name", "Product Installer"},
                      {"fields", {{"fApplicationFolder", true}, {"fTargetFolder", "Product"}}},
                      {"payload", Product().string()}};
  const testkit::Bundle second = testkit::MakeBundle(sb(), description, sb().dir / "second");

  auto firstRun = std::async(std::launch::async, [&] { return Run(first, {kInstall}); });
  ASSERT_TRUE(AwaitFile(sb().dir / "opener-started")) << "the first installer never reached its expansion";
  const testkit::RunResult secondRun = Run(second, {kInstall, kOkMsgBox});
  EXPECT_EQ(secondRun.exitCode, 0) << secondRun.Describe();
  EXPECT_EQ(secondRun.Messages(), std::vector<std::string>{engine::kAnotherInstallerMessage})
      << secondRun.Describe();
  ExpectPreviousWhole();

  sb().Write(sb().dir / "opener-go", "");
  const testkit::RunResult firstResult = firstRun.get();
  EXPECT_EQ(firstResult.exitCode, 0) << firstResult.Describe();
  EXPECT_TRUE(firstResult.Messages().empty()) << firstResult.Describe();
  ExpectNewComplete();
  ExpectNothingLeftBeside();
}

// A claim still held as a run begins, as a killed run's ending helpers hold it, is waited for: let
// go while the run waits, it is the run's, and the run installs.
TEST_F(PayloadFaultsBase, AClaimLetGoWhileTheRunWaitsForItIsTaken) {
  MakePrevious();
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  fs::create_directories(Staging());
  fs::permissions(Staging(), fs::perms::owner_all);
  const int held = ::open(Staging().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  testkit::RunOptions options;
  options.transcript = sb().NewFile("run", "jsonl");
  auto run = std::async(std::launch::async, [&] { return Run(b, {kInstall}, options); });
  // Let go once the run is seen waiting for it; bounded, so that a run that never waits fails.
  bool waited = false;
  for (int i = 0; i < 3000 && !waited; ++i) {
    waited = sb().Read(options.transcript).find("\"claim-wait\"") != std::string::npos;
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(held);
  const testkit::RunResult r = run.get();
  EXPECT_TRUE(waited) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectNewComplete();
  ExpectNothingLeftBeside();
}

// The run's helpers hold its claim while they live, so that a run started at once waits for them.
TEST_F(PayloadFaultsBase, TheClaimIsHeldByTheRunsHelpers) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  StandInOpener(b, "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > " + Signal("helper-fds") +
                       "\nexec " + RealOpener() + "\n");
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectNewComplete();
  const std::string held = sb().Read(sb().dir / "helper-fds");
  std::istringstream in(held);
  bool holds = false;
  for (std::string line; std::getline(in, line);) holds = holds || line == Staging().string();
  EXPECT_TRUE(holds) << held;
}

// ---------------------------------------------------------------------------------------------
// A file or a link at the target's name is an existing installation: asked about, and the item
// itself replaced, never what a link points to.

enum class AtName { kFile, kLinkToFolder, kDanglingLink };

struct AtNameCase {
  const char* name;
  AtName item;
  bool accept;
};
std::ostream& operator<<(std::ostream& o, const AtNameCase& c) {
  return o << c.name;
}

class ItemAtTargetName : public PayloadFaultsBase, public ::testing::WithParamInterface<AtNameCase> {};

TEST_P(ItemAtTargetName, IsAskedAboutAndReplacedAsItself) {
  const AtNameCase& c = GetParam();
  const fs::path elsewhere = sb().dir / "Elsewhere";
  sb().Write(elsewhere / "keep.txt", "keep");
  switch (c.item) {
    case AtName::kFile:
      sb().Write(Target(), "a file");
      break;
    case AtName::kLinkToFolder:
      fs::create_directory_symlink(elsewhere, Target());
      break;
    case AtName::kDanglingLink:
      fs::create_symlink(sb().dir / "nowhere", Target());
      break;
  }
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPromptToReplace", true}});
  const testkit::RunResult r =
      Run(b, {kInstall, c.accept ? "YesNoDialog: press OKBtn" : "YesNoDialog: press CancelBtn"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  const json* question = r.LastWindow("YesNoDialog");
  ASSERT_NE(question, nullptr) << r.Describe();
  EXPECT_EQ(Control(*question, "ConfirmLabel3").value("text", ""), Target().string());
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  if (c.accept) {
    EXPECT_FALSE(fs::is_symlink(Target()));
    ExpectInstalled(Target());
  } else {
    switch (c.item) {
      case AtName::kFile:
        EXPECT_EQ(sb().Read(Target()), "a file");
        break;
      case AtName::kLinkToFolder:
      case AtName::kDanglingLink:
        EXPECT_TRUE(fs::is_symlink(Target()));
        break;
    }
  }
  // What a link pointed to is never touched.
  EXPECT_EQ(sb().Read(elsewhere / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(elsewhere / "readme.txt"));
  ExpectNothingLeftBeside();
}

INSTANTIATE_TEST_SUITE_P(Table, ItemAtTargetName,
                         ::testing::Values(AtNameCase{"FileReplaced", AtName::kFile, true},
                                           AtNameCase{"FileKept", AtName::kFile, false},
                                           AtNameCase{"LinkToAFolderReplaced", AtName::kLinkToFolder, true},
                                           AtNameCase{"LinkToAFolderKept", AtName::kLinkToFolder, false},
                                           AtNameCase{"DanglingLinkReplaced", AtName::kDanglingLink, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// ---------------------------------------------------------------------------------------------
// Patch mode: the patch folder is assembled apart as well, and a payload that cannot give one
// leaves the installation and an earlier patch folder as they were.

struct PatchCase {
  const char* name;
  bool damaged;
};
std::ostream& operator<<(std::ostream& o, const PatchCase& c) {
  return o << c.name;
}

class PatchPayload : public PayloadFaultsBase, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchPayload, InstallationIsNeverReplacedAndAFailureLeavesEverything) {
  MakePrevious();
  sb().Write(sb().applications / "ProductPatch" / "earlier.txt", "an earlier run's patch folder");
  json extra = {{"payload", Product("ProductPatch").string()}};
  if (GetParam().damaged) extra = {{"payload_zip", sb().Write("junk.zip", std::string(4000, 'j')).string()}};
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInstallationPatch", true}}, extra);
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.LastWindow("YesNoDialog"), nullptr) << "a patch folder is replaced without a question";
  // The installation itself is the patch's to change, never replaced by the payload step.
  EXPECT_EQ(sb().Read(Target() / "user" / "notes.txt"), "the user's notes");
  EXPECT_FALSE(fs::exists(Staging()));
  EXPECT_FALSE(fs::exists(engine::StagingFolderPath(sb().applications.string() + "/", "ProductPatch")));
  if (GetParam().damaged) {
    EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
    ExpectPreviousWhole();
    EXPECT_EQ(sb().Read(sb().applications / "ProductPatch" / "earlier.txt"), "an earlier run's patch folder");
  } else {
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    EXPECT_FALSE(fs::exists(sb().applications / "ProductPatch" / "earlier.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PatchPayload,
                         ::testing::Values(PatchCase{"Applied", false}, PatchCase{"DamagedPayload", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

const char* kCannotBeMoved =
    "Install Aborted\n\nUnable to delete existing installed folder.  Reboot the computer and try again or "
    "manually delete the previously installed application folder.";

// ---------------------------------------------------------------------------------------------
// The archive's other top-level items land beside the installation as its expansion there would
// put them: merged into what the user has, item by item, links replaced as themselves. In patch
// mode an item named like the installation is merged into it, never put in its place.

class ItemsBeside : public PayloadFaultsBase, public ::testing::WithParamInterface<bool> {
 protected:
  fs::path Beside(const std::string& name) const { return sb().applications / name; }
};

TEST_P(ItemsBeside, MergeIntoWhatTheUserHasAndNeverFollowALink) {
  const bool patch = GetParam();
  MakePrevious();
  // What the user has beside the installation.
  const fs::path elsewhere = sb().dir / "Elsewhere";
  sb().Write(elsewhere / "keep.txt", "keep");
  sb().Write(Beside("Shared") / "Library" / "mine.txt", "mine");
  sb().Write(Beside("Shared") / "top.txt", "the user's");
  sb().Write(Beside("Shared") / "Folder" / "data.txt", "the user's data");
  sb().Write(Beside("Shared") / "ToLink", "a file");
  fs::create_directory_symlink(elsewhere, Beside("Shared") / "Link");
  sb().Write(Beside("Notes.txt"), "the user's");

  // The archive: the installation (or the patch folder) and the other items.
  const fs::path content = Product(patch ? "ProductPatch" : "Product").parent_path();
  if (patch) sb().Write(content / "Product" / "added.txt", "added");
  sb().Write(content / "Shared" / "Library" / "new.txt", "new");
  sb().Write(content / "Shared" / "top.txt", "the archive's");
  sb().Write(content / "Shared" / "Folder", "a file where the user has a folder");
  sb().Write(content / "Shared" / "Link" / "inside.txt", "the archive's");
  fs::create_symlink("nowhere", content / "Shared" / "ToLink");
  sb().Write(content / "Notes.txt", "the archive's");
  const fs::path zip = sb().dir / "payload.zip";
  testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", content.string(), zip.string()});

  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallationPatch", patch}}, {{"payload_zip", zip.string()}});
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();

  // Merged: the user's files stay, the archive's files are added or replace theirs.
  EXPECT_EQ(sb().Read(Beside("Shared") / "Library" / "mine.txt"), "mine");
  EXPECT_EQ(sb().Read(Beside("Shared") / "Library" / "new.txt"), "new");
  EXPECT_EQ(sb().Read(Beside("Shared") / "top.txt"), "the archive's");
  EXPECT_EQ(sb().Read(Beside("Notes.txt")), "the archive's");
  // A folder is never replaced by a file.
  EXPECT_EQ(sb().Read(Beside("Shared") / "Folder" / "data.txt"), "the user's data");
  // A link is replaced as itself: by a folder, or by the archive's link; what it led to is untouched.
  EXPECT_FALSE(fs::is_symlink(Beside("Shared") / "Link"));
  EXPECT_EQ(sb().Read(Beside("Shared") / "Link" / "inside.txt"), "the archive's");
  EXPECT_EQ(sb().Read(elsewhere / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(elsewhere / "inside.txt"));
  EXPECT_TRUE(fs::is_symlink(Beside("Shared") / "ToLink"));
  EXPECT_EQ(fs::read_symlink(Beside("Shared") / "ToLink"), "nowhere");

  if (patch) {
    // The installation is merged into, never replaced: the user's files and the patch's are there.
    EXPECT_EQ(sb().Read(Target() / "old.txt"), "old");
    EXPECT_EQ(sb().Read(Target() / "user" / "notes.txt"), "the user's notes");
    EXPECT_EQ(sb().Read(Target() / "added.txt"), "added");
    ExpectInstalled(Target());
  } else {
    ExpectNewComplete();
  }
  EXPECT_EQ(ApplicationsEntries(), (std::vector<std::string>{"Notes.txt", "Product", "Shared"}));
}

INSTANTIATE_TEST_SUITE_P(Table, ItemsBeside, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "PatchMode" : "Installation");
});

// ---------------------------------------------------------------------------------------------
// The previous installation when it cannot be moved: left exactly as it is, or, when it was moved
// aside and can be neither replaced nor moved back, kept whole in the staging folder for the next
// run to put back.

enum class Refusal { kRenameFails, kUnwritableFolder };

struct RefusalCase {
  const char* name;
  Refusal refusal;
};
std::ostream& operator<<(std::ostream& o, const RefusalCase& c) {
  return o << c.name;
}

class UnmovableInstallation : public PayloadFaultsBase, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UnmovableInstallation, IsLeftExactlyAsItIs) {
  MakePrevious();
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  testkit::RunOptions options;
  std::optional<Unwritable> guard;
  if (GetParam().refusal == Refusal::kRenameFails) {
    options.env["TARVSTUB_RENAME_FAULTS"] = "from:" + Target().string();
  } else {
    // A folder that shuts out writing cannot be moved to another folder, whose ".." would change.
    guard.emplace(Target());
    if (!guard->Effective()) GTEST_SKIP() << "the folder cannot be made unwritable here";
  }
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox}, options);
  guard.reset();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kCannotBeMoved}) << r.Describe();
  ExpectPreviousWhole();
  EXPECT_FALSE(fs::exists(Target() / "bin")) << "nothing of the new installation mixed in";
  ExpectNothingLeftBeside();
}

INSTANTIATE_TEST_SUITE_P(Table, UnmovableInstallation,
                         ::testing::Values(RefusalCase{"RenameFails", Refusal::kRenameFails},
                                           RefusalCase{"UnwritableFolder", Refusal::kUnwritableFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayloadFaultsBase, InstallationThatCannotGoBackStaysParkedUntilTheNextRunPutsItBack) {
  MakePrevious();
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPromptToReplace", true}});
  // No exchange, and nothing can be moved onto the target's name: moved aside, the previous
  // installation can be neither replaced nor moved back.
  testkit::RunOptions options;
  options.env["TARVSTUB_RENAME_FAULTS"] = "exchange|to:" + Target().string();
  const testkit::RunResult first = Run(b, {kInstall, "YesNoDialog: press OKBtn", kOkMsgBox}, options);
  EXPECT_EQ(first.exitCode, 0) << first.Describe();
  const fs::path parked = Staging() / "old";
  EXPECT_EQ(first.Messages(), std::vector<std::string>{engine::ParkedInstallationMessage(parked.string())})
      << first.Describe();
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_EQ(sb().Read(parked / "old.txt"), "old");
  EXPECT_EQ(sb().Read(parked / "user" / "notes.txt"), "the user's notes");
  // Only the previous installation stays: the new one and the archive are gone.
  std::vector<std::string> staged;
  for (const auto& e : fs::directory_iterator(Staging())) staged.push_back(e.path().filename().string());
  EXPECT_EQ(staged, std::vector<std::string>{"old"});

  // The next run puts it back before it asks about replacing it.
  const testkit::RunResult second = Run(b, {kInstall, "YesNoDialog: press CancelBtn"});
  EXPECT_EQ(second.exitCode, 0) << second.Describe();
  EXPECT_NE(second.LastWindow("YesNoDialog"), nullptr) << second.Describe();
  ExpectPreviousWhole();
  ExpectNothingLeftBeside();
}

// What an earlier run left parked in the staging folder while something stands at the target's name.
struct ParkedCase {
  const char* name;
  bool newMovedIn;  // that run had moved its new installation in (its "new" folder is there without it)
};
std::ostream& operator<<(std::ostream& o, const ParkedCase& c) {
  return o << c.name;
}

class ParkedByAnEarlierRun : public PayloadFaultsBase, public ::testing::WithParamInterface<ParkedCase> {};

TEST_P(ParkedByAnEarlierRun, GoesOnlyOnceTheNewInstallationWasInPlace) {
  sb().Write(Staging() / "old" / "old.txt", "old");
  sb().Write(Staging() / "old" / "user" / "notes.txt", "the user's notes");
  sb().Write(Target() / "other.txt", "something else at the target's name");
  if (GetParam().newMovedIn) sb().Write(Staging() / "new" / "Product.zip", "an archive");
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  if (GetParam().newMovedIn) {
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    ExpectNewComplete();
    ExpectNothingLeftBeside();
  } else {
    const fs::path parked = Staging() / "old";
    EXPECT_EQ(r.Messages(), std::vector<std::string>{engine::ParkedInstallationMessage(parked.string())})
        << r.Describe();
    EXPECT_EQ(sb().Read(parked / "user" / "notes.txt"), "the user's notes");
    EXPECT_EQ(sb().Read(Target() / "other.txt"), "something else at the target's name");
    EXPECT_FALSE(fs::exists(Target() / "readme.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ParkedByAnEarlierRun,
                         ::testing::Values(ParkedCase{"NewInstallationWasInPlace", true},
                                           ParkedCase{"SomethingElseInItsPlace", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An earlier run moved its new installation in, but what it left to delete cannot be marked as
// such: nothing of it is deleted, the run says it failed without calling anything parked, and once
// the fault has cleared the next run finishes the deletion and installs.
TEST_F(PayloadFaultsBase, LeftoversThatCannotBeMarkedStayAsTheyAre) {
  sb().Write(Staging() / "old" / "old.txt", "old");
  sb().Write(Staging() / "old" / "user" / "notes.txt", "the user's notes");
  sb().Write(Staging() / "new" / "Product.zip", "an archive");
  sb().Write(Target() / "other.txt", "the installation that run moved in");
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  testkit::RunOptions options;
  options.env["TARVSTUB_RENAME_FAULTS"] = "from:" + (Staging() / "old").string();
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox}, options);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
  EXPECT_EQ(sb().Read(Staging() / "old" / "user" / "notes.txt"), "the user's notes");
  EXPECT_EQ(sb().Read(Staging() / "new" / "Product.zip"), "an archive");
  EXPECT_EQ(sb().Read(Target() / "other.txt"), "the installation that run moved in");

  const testkit::RunResult next = Run(b, {kInstall});
  EXPECT_EQ(next.exitCode, 0) << next.Describe();
  EXPECT_TRUE(next.Messages().empty()) << next.Describe();
  ExpectNewComplete();
  ExpectNothingLeftBeside();
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// ---------------------------------------------------------------------------------------------
// Killed at moments picked from what the run shows on disc, on both roads of the replacement (the
// one-step exchange, and two renames where the file system cannot exchange): every kill is followed
// by a normal run, which must install and leave nothing beside the installation. Each killed run
// replaces the large installation its predecessor made, so the deletions take a while to watch.

enum class Road { kExchange, kTwoRenames };

// The moments a kill waits for, each seen in the staging folder or at the target's name.
enum class Stage { kStaging, kExpanding, kMovedAside, kNewInPlace, kDiscarding, kCount };

class KilledAnywhere : public PayloadFaultsBase, public ::testing::WithParamInterface<Road> {
 protected:
  static constexpr int kFiles = 1500;

  // A product of many small files in a few folders.
  fs::path LargeProduct() {
    const fs::path folder = Product();
    for (int i = 0; i < kFiles; ++i)
      sb().Write(folder / "data" / std::to_string(i % 10) / ("item" + std::to_string(i) + ".txt"),
                 "content " + std::to_string(i));
    return folder;
  }

  // What the staging folder and the target show now, for a run that began with the target's item
  // `before` (its inode; 0 when nothing stood there).
  bool Reached(Stage stage, ino_t before) const {
    std::error_code ec;
    const fs::path staging = Staging();
    if (!fs::exists(staging, ec)) return false;
    struct stat st {};
    const bool replaced = ::lstat(Target().c_str(), &st) == 0 && st.st_ino != before;
    switch (stage) {
      case Stage::kStaging:
        return true;
      case Stage::kExpanding:
        return fs::exists(staging / "new" / "Product" / "data", ec);
      case Stage::kMovedAside:
        return fs::exists(staging / "old", ec);
      case Stage::kNewInPlace:
        return replaced;
      case Stage::kDiscarding:
        // The previous installation's deletion has begun: a folder of its data is gone.
        for (const char* held : DeletedFrom()) {
          if (!replaced || !fs::exists(staging / held, ec)) continue;
          for (int n = 0; n < 10; ++n)
            if (!fs::exists(staging / held / "data" / std::to_string(n), ec)) return true;
        }
        return false;
      case Stage::kCount:
        break;
    }
    return false;
  }

  // The last moment the disc shows a run to have reached, once it has been killed; kCount for none.
  Stage Hit(ino_t before) const {
    for (int stage = int(Stage::kCount) - 1; stage >= 0; --stage)
      if (Reached(Stage(stage), before)) return Stage(stage);
    return Stage::kCount;
  }

  // Where in the staging folder the previous installation may be while it is deleted.
  static std::vector<const char*> DeletedFrom() { return {"discard", "old", "new/Product"}; }

  // The moment a run stops itself at, for a kill that must hit the deletion of the previous
  // installation: once its data folder `n` has been deleted, wherever in the staging folder that
  // deletion takes place.
  std::string StopAfterDeletingData(int n) const {
    std::string paths;
    for (const char* held : DeletedFrom())
      paths += (paths.empty() ? "" : "|") + (Staging() / held / "data" / std::to_string(n)).string();
    return paths;
  }

  // Kills the run whose transcript this is once it has pressed Install (its start-up, which writes a
  // test file beside the installation, is over), `stage` has been seen and `further` more looks have
  // been taken; ends without a kill when the run ends first.
  void KillAt(const fs::path& transcript, Stage stage, int further, ino_t before,
              const std::atomic<bool>& ended, std::atomic<pid_t>& killed) const {
    KillWhen(
        transcript, [&](pid_t) { return Reached(stage, before) && further-- <= 0; }, ended, killed);
  }

  // Kills the run whose transcript this is once it has stopped itself; ends without a kill when the
  // run ends first.
  void KillOnceStopped(const fs::path& transcript, const std::atomic<bool>& ended,
                       std::atomic<pid_t>& killed) const {
    KillWhen(
        transcript, [](pid_t pid) { return ProcessState(pid) == 'T'; }, ended, killed);
  }

  // Kills the run whose transcript this is once it has pressed Install and `due` answers true for
  // it; ends without a kill when the run ends first.
  void KillWhen(const fs::path& transcript, const std::function<bool(pid_t)>& due,
                const std::atomic<bool>& ended, std::atomic<pid_t>& killed) const {
    pid_t pid = 0;
    std::ifstream in;
    std::string pending;
    while (!ended) {
      if (!pid) {
        if (!in.is_open()) in.open(transcript, std::ios::binary);
        in.clear();
        pending.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (size_t end; !pid && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          const json e = json::parse(pending.substr(0, end), nullptr, false);
          if (!e.is_discarded() && e.value("event", "") == "robot") pid = pid_t(e.value("pid", 0));
        }
      }
      if (pid && due(pid)) {
        // Only while the run is this process's child, not reaped: its number is still the run's.
        if (testkit::SignalChild(pid, SIGKILL)) killed = pid;
        return;
      }
      std::this_thread::yield();
    }
  }
};

TEST_P(KilledAnywhere, TheNextRunInstallsAndLeavesNothingBeside) {
  const bool twoRenames = GetParam() == Road::kTwoRenames;
  const testkit::Bundle b = Make({{"fApplicationFolder", true}}, {{"payload", LargeProduct().string()}});
  testkit::RunOptions normal;
  if (twoRenames) normal.env["TARVSTUB_RENAME_FAULTS"] = "exchange";
  normal.waitForDescendants = true;  // the opener of a killed run is ended and reaped with it

  // A large installation in place to begin with.
  const testkit::RunResult start = Run(b, {kInstall}, normal);
  ASSERT_EQ(start.exitCode, 0) << start.Describe();
  ExpectNewComplete();

  // The kill moments come from a fixed seed, so a failure is met again in the next run of the test.
  std::mt19937 random(twoRenames ? 2 : 1);
  // The moments the kills hit, as the disc showed them once the killed run had gone.
  std::set<Stage> hit;
  // A kill in the deletion of the previous installation, a few milliseconds of the run, is made
  // certain: the run stops itself there (once the data folder `further` % 10 is gone) and is killed
  // then. Every other moment is picked from what the disc shows.
  const auto killedRun = [&](Stage stage, int further) {
    struct stat st {};
    const ino_t before = ::lstat(Target().c_str(), &st) == 0 ? st.st_ino : 0;
    testkit::RunOptions options = normal;
    options.transcript = sb().NewFile("killed", "jsonl");
    const bool stops = stage == Stage::kDiscarding;
    if (stops) options.env["TARVSTUB_STOP_AFTER_REMOVAL"] = StopAfterDeletingData(further % 10);
    std::atomic<bool> ended{false};
    std::atomic<pid_t> killed{0};
    std::thread killer([&] {
      if (stops)
        KillOnceStopped(options.transcript, ended, killed);
      else
        KillAt(options.transcript, stage, further, before, ended, killed);
    });
    const testkit::RunResult r = Run(b, {kInstall}, options);
    ended = true;
    killer.join();
    // A run that had ended by itself before the signal came was not hit anywhere.
    if (killed && r.exitCode == -1) hit.insert(Hit(before));
  };
  for (int round = 0; round < 12; ++round) {
    const Stage stage = Stage(round % int(Stage::kCount));
    const int further = int(random() % 40);
    SCOPED_TRACE("round " + std::to_string(round) + ", stage " + std::to_string(int(stage)) + ", further " +
                 std::to_string(further));
    killedRun(stage, further);
    // Now and then a second run is killed early, while it may be clearing what the first left.
    if (round % 3 == 2) killedRun(Stage::kStaging, int(random() % 40));

    const testkit::RunResult next = Run(b, {kInstall}, normal);
    ASSERT_EQ(next.exitCode, 0) << next.Describe();
    EXPECT_TRUE(next.Messages().empty()) << next.Describe();
    ExpectNewComplete();
    ExpectNothingLeftBeside();
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(Target() / "data"), {}), kFiles + 10);
  }
  EXPECT_FALSE(hit.empty()) << "no run was killed at all";
  // The deletion of the previous installation, the last thing a run does to the disc, is the
  // moment a kill could leave the most behind: at least one kill must have hit it.
  EXPECT_TRUE(hit.count(Stage::kDiscarding)) << "no kill hit the final clean-up's discard";
}

// The installer killed while the system's opener expands its payload: the expansion ends with it,
// and an installation of another version started at once holds exactly that version's payload,
// nothing the killed run's expansion would have gone on writing.
TEST_P(KilledAnywhere, AnExpansionEndsWithItsRunAndNothingOfItEntersTheNext) {
  const bool twoRenames = GetParam() == Road::kTwoRenames;
  testkit::RunOptions options;
  if (twoRenames) options.env["TARVSTUB_RENAME_FAULTS"] = "exchange";
  // The killed run's version: many files, and a folder only it has, written last.
  const fs::path killedVersion = LargeProduct();
  for (int i = 0; i < kFiles; ++i)
    sb().Write(killedVersion / "zz-only-the-killed-version" / ("item" + std::to_string(i) + ".txt"),
               "killed");
  const testkit::Bundle killedBundle =
      testkit::MakeBundle(sb(),
                          {{"name", "Product Installer"},
                           {"fields", {{"fApplicationFolder", true}, {"fTargetFolder", "Product"}}},
                           {"payload", killedVersion.string()}},
                          sb().dir / "killed-version");
  const fs::path nextVersion = Product();
  const testkit::Bundle next = Make({{"fApplicationFolder", true}}, {{"payload", nextVersion.string()}});

  // What the killed run leaves running comes to this process.
  const testkit::OrphanCatcher orphans;
  // Only the installer is killed, as kill -9 from outside would: its process group is left alone,
  // and nothing waits for what it started.
  testkit::RunOptions killedOptions = options;
  killedOptions.transcript = sb().NewFile("killed", "jsonl");
  killedOptions.killStrays = false;
  std::atomic<bool> ended{false};
  std::atomic<pid_t> killed{0};
  std::thread killer([&] { KillAt(killedOptions.transcript, Stage::kExpanding, 0, 0, ended, killed); });
  const testkit::RunResult first = Run(killedBundle, {kInstall}, killedOptions);
  ended = true;
  killer.join();
  ASSERT_NE(killed.load(), 0) << first.Describe();
  ASSERT_EQ(first.exitCode, -1) << "the run ended before the kill: " << first.Describe();

  const testkit::RunResult r = Run(next, {kInstall}, options);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(Listing(Target()), Listing(nextVersion));
  ExpectNothingLeftBeside();
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "the killed run's expansion outlived it";
}

INSTANTIATE_TEST_SUITE_P(Roads, KilledAnywhere, ::testing::Values(Road::kExchange, Road::kTwoRenames),
                         [](const auto& info) {
                           return std::string(info.param == Road::kExchange ? "Exchange" : "TwoRenames");
                         });

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// ---------------------------------------------------------------------------------------------
// A helper of the installer never outlives it: killed with kill -9 while an expansion runs (the
// payload's, which the system's opener does, or an option's, which a shell command does), the
// installer takes the expansion with it, and whatever that started, in whatever process group or
// session that went; nothing of it keeps the product's claim from the next run.

// Runs whose helper is a stand-in for the system's opener, and what they leave.
class HelperRuns : public PayloadFaultsBase {
 protected:
  // Where a process was: its pid, its process group and its session.
  struct Place {
    pid_t pid = 0, group = 0, session = 0;
  };
  // A program that goes where its second argument says (nowhere, group, session), writes its place
  // into the file its first names and becomes the command after them.
  fs::path PlaceTool() {
    return sb().Write("place.py",
                      "import os, sys\n"
                      "file, away = sys.argv[1], sys.argv[2]\n"
                      "if away == 'group': os.setpgid(0, 0)\n"
                      "if away == 'session': os.setsid()\n"
                      "with open(file + '.new', 'w') as out:\n"
                      "    out.write('%d %d %d' % (os.getpid(), os.getpgid(0), os.getsid(0)))\n"
                      "os.rename(file + '.new', file)\n"
                      "os.execvp(sys.argv[3], sys.argv[3:])\n");
  }
  Place ReadPlace(const fs::path& file) const {
    Place p;
    std::istringstream(sb().Read(file)) >> p.pid >> p.group >> p.session;
    return p;
  }
  // The installer's pid, as its transcript names it; 0 while it does not.
  static pid_t InstallerPid(const fs::path& transcript) {
    std::ifstream in(transcript);
    for (std::string line; std::getline(in, line);) {
      const json e = json::parse(line, nullptr, false);
      if (!e.is_discarded() && e.value("event", "") == "robot") return pid_t(e.value("pid", 0));
    }
    return 0;
  }
  const std::vector<std::string> answers = {kInstall,
                                            "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"};

  // A bundle with one option, whose expansion (or the payload's) is `standIn`, with the real
  // opener for the other.
  testkit::Bundle BundleWithStandIn(bool option, const std::string& standIn) {
    const fs::path content = sb().dir / "option";
    sb().Write(content / "extra.txt", "an option");
    const fs::path zip = sb().dir / "extra.zip";
    testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", content.string(), zip.string()});
    const testkit::Bundle b =
        Make({{"fApplicationFolder", true}, {"fInstallOptions", "Extra,extra.zip,Extra"}},
             {{"resources", {{"extra.zip", zip.string()}}}});
    if (option)
      StandInOpener(b, "case \"$*\" in *extra.zip*) ;; *) exec " + RealOpener() + " ;; esac\n" + standIn);
    else
      StandInOpener(b, standIn);
    return b;
  }
  // The product is free for the next installation, with its own opener.
  void ExpectTheNextRunInstalls(const testkit::Bundle& b) {
    sb().Write(b.executable.parent_path() / "ditto", "#!/bin/sh\nexec " + RealOpener() + "\n", true);
    const testkit::RunResult next = Run(b, answers);
    EXPECT_EQ(next.exitCode, 0) << next.Describe();
    EXPECT_TRUE(next.Messages().empty()) << next.Describe();
  }
};

// Where a helper's program goes before it waits without end.
enum class Away { kNowhere, kOwnGroup, kOwnSession };

struct HelperCase {
  const char* name;
  bool option;  // the option's expansion; else the payload's
  Away away;    // where the program the expansion starts goes
};
std::ostream& operator<<(std::ostream& o, const HelperCase& c) {
  return o << c.name;
}

class HelperOfAKilledRun : public HelperRuns, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(HelperOfAKilledRun, EndsWithIt) {
  const HelperCase& c = GetParam();
  // What the killed run leaves running comes to this process.
  const testkit::OrphanCatcher orphans;
  const fs::path place = PlaceTool();
  const char* away = c.away == Away::kOwnGroup     ? "group"
                     : c.away == Away::kOwnSession ? "session"
                                                   : "nowhere";
  // The stand-in expansion (the shell finds it first as well) starts a program of its own, which
  // goes where the case says, and then waits without end; both say where they are. The payload's
  // own expansion is the real one.
  const fs::path started = sb().dir / "started.place", expansion = sb().dir / "expansion.place";
  const testkit::Bundle b =
      BundleWithStandIn(c.option, "python3 '" + place.string() + "' '" + started.string() + "' " + away +
                                      " sleep 600 &\nexec python3 '" + place.string() + "' '" +
                                      expansion.string() + "' nowhere sleep 600\n");
  testkit::RunOptions options;
  options.killStrays = false;  // only the installer is killed, as kill -9 from outside would
  options.transcript = sb().NewFile("run", "jsonl");
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    if (!AwaitFile(expansion) || !AwaitFile(started)) return;
    killed = testkit::SignalChild(InstallerPid(options.transcript), SIGKILL);
  });
  const testkit::RunResult r = Run(b, answers, options);
  killer.join();
  ASSERT_TRUE(killed) << "the installer was not killed: " << r.Describe();
  ASSERT_EQ(r.exitCode, -1) << r.Describe();
  // The scenario: the expansion ran in its guard's session and group, and its program where the
  // case sent it.
  const Place helper = ReadPlace(expansion), program = ReadPlace(started);
  ASSERT_GT(helper.pid, 0);
  ASSERT_GT(program.pid, 0);
  switch (c.away) {
    case Away::kNowhere:
      ASSERT_EQ(program.group, helper.group);
      ASSERT_EQ(program.session, helper.session);
      break;
    case Away::kOwnGroup:
      ASSERT_EQ(program.group, program.pid);
      ASSERT_NE(program.group, helper.group);
      ASSERT_EQ(program.session, helper.session);
      break;
    case Away::kOwnSession:
      ASSERT_EQ(program.session, program.pid);
      ASSERT_NE(program.session, helper.session);
      break;
  }
  // Their end comes a moment after the installer's: waited for, within a bound.
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "a helper outlived the installer";
  ExpectTheNextRunInstalls(b);
}

INSTANTIATE_TEST_SUITE_P(Table, HelperOfAKilledRun,
                         ::testing::Values(HelperCase{"ThePayloadsExpansion", false, Away::kNowhere},
                                           HelperCase{"AnOptionsExpansion", true, Away::kNowhere},
                                           HelperCase{"ThePayloadsExpansionWithAProgramInAGroupOfItsOwn",
                                                      false, Away::kOwnGroup},
                                           HelperCase{"ThePayloadsExpansionWithAProgramInASessionOfItsOwn",
                                                      false, Away::kOwnSession},
                                           HelperCase{"AnOptionsExpansionWithAProgramInASessionOfItsOwn",
                                                      true, Away::kOwnSession}),
                         [](const auto& info) { return std::string(info.param.name); });

// The installer and the guard over its helper killed at once (a kill of both by name, the memory
// killer): the helper, which holds the product's claim, ends with its guard, and the next
// installation finds the product free. The helper is the payload's expansion, whose program is the
// opener itself, or an option's, whose program is a shell that started the opener: what the shell
// started ends as well. The installer is stopped first, so that nothing of its own (its wait for
// the helper, which ends what the helper's session holds) can end the helper.
class HelperOfARunKilledWithItsGuard : public HelperRuns, public ::testing::WithParamInterface<bool> {};

TEST_P(HelperOfARunKilledWithItsGuard, EndsWithThem) {
  const bool option = GetParam();
  const testkit::OrphanCatcher orphans;
  const fs::path ready = sb().dir / "helper.pid";
  const testkit::Bundle b = BundleWithStandIn(option, "echo $$ > " + Signal("helper.pid.new") + " && mv " +
                                                         Signal("helper.pid.new") + " " +
                                                         Signal("helper.pid") + "\nexec sleep 600\n");
  testkit::RunOptions options;
  options.killStrays = false;
  options.transcript = sb().NewFile("run", "jsonl");
  // The guard, as the transcript names it once the expansion has started.
  const auto guardPid = [&]() -> pid_t {
    std::ifstream in(options.transcript);
    for (std::string line; std::getline(in, line);) {
      const json e = json::parse(line, nullptr, false);
      if (e.is_discarded()) continue;
      if (!option && e.value("event", "") == "launch" && e.value("kind", "") == "zip")
        return pid_t(e.value("child", 0));
      if (option && e.value("event", "") == "shell-start" &&
          e.value("command", "").find("extra.zip") != std::string::npos)
        return pid_t(e.value("child", 0));
    }
    return 0;
  };
  std::atomic<bool> killed{false};
  std::string guardName, why;
  std::thread killer([&] {
    if (!AwaitFile(ready)) return void(why = "the helper never started");
    pid_t guard = 0;
    for (int i = 0; i < 3000 && !(guard = guardPid()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t installer = InstallerPid(options.transcript);
    if (!testkit::SignalChild(installer, SIGSTOP)) return void(why = "the installer ended first");
    for (int i = 0; i < 3000 && ProcessState(installer) != 'T'; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A child of the stopped installer cannot be reaped: the number is the guard's.
    std::ifstream stat("/proc/" + std::to_string(guard) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    std::istringstream rest(close == std::string::npos ? "" : line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (ProcessState(installer) != 'T' || guard <= 0 || parent != installer) {
      why = "no guard of the stopped installer";
    } else {
      std::getline(std::ifstream("/proc/" + std::to_string(guard) + "/comm"), guardName);
      killed = ::kill(guard, SIGKILL) == 0;
    }
    testkit::SignalChild(installer, SIGKILL);
  });
  const testkit::RunResult r = Run(b, answers, options);
  killer.join();
  ASSERT_TRUE(killed) << why << "\n" << r.Describe();
  ASSERT_EQ(r.exitCode, -1) << r.Describe();
  EXPECT_EQ(guardName, "helper-guard") << "a kill by the installer's name takes the guard too";
  // An installation started at once waits a moment for the claim, which the helper let go as it
  // ended; the helper, handed to this process once its guard was gone, has ended.
  ExpectTheNextRunInstalls(b);
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "the helper outlived its guard";
}

INSTANTIATE_TEST_SUITE_P(Table, HelperOfARunKilledWithItsGuard, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Option" : "Payload"); });

// ---------------------------------------------------------------------------------------------
// What earlier runs could not delete holding the names for what is left to delete: the last free
// name is taken as any other, and once none is free a run says once what cannot be deleted and
// where, and installs, run after run.

class DiscardNames : public PayloadFaultsBase, public ::testing::WithParamInterface<Road> {
 protected:
  static std::string Name(int n) { return n ? "discard-" + std::to_string(n) : std::string("discard"); }

  // A folder `stuck` in `folder` with a file the user cannot delete, for as long as the case runs.
  bool Stuck(const fs::path& folder) {
    sb().Write(folder / "stuck" / "kept.txt", "kept");
    guards_.push_back(std::make_unique<Unwritable>(folder / "stuck"));
    return guards_.back()->Effective();
  }
  Unwritable& LastGuard() { return *guards_.back(); }

 private:
  std::vector<std::unique_ptr<Unwritable>> guards_;
};

TEST_P(DiscardNames, AtTheLimitAndPastItEveryRunInstalls) {
  // A user's own folders are made writable to be deleted; only what the user cannot change (here
  // immutable, which needs root; in life another user's) stays.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make an item its user cannot delete";
  testkit::RunOptions options;
  if (GetParam() == Road::kTwoRenames) options.env["TARVSTUB_RENAME_FAULTS"] = "exchange";
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  for (int n = 0; n + 1 < engine::kDiscardNames; ++n)
    if (!Stuck(Staging() / Name(n))) GTEST_SKIP() << "nothing can be made undeletable here";
  MakePrevious();
  ASSERT_TRUE(Stuck(Target()));

  // One name is left: the previous installation takes it, and what of it cannot be deleted stays
  // there. Nothing is said: it is marked as any other.
  const testkit::RunResult atTheLimit = Run(b, {kInstall, kOkMsgBox}, options);
  EXPECT_EQ(atTheLimit.exitCode, 0) << atTheLimit.Describe();
  EXPECT_TRUE(atTheLimit.Messages().empty()) << atTheLimit.Describe();
  ExpectNewComplete();
  const fs::path last = Staging() / Name(engine::kDiscardNames - 1) / "stuck";
  EXPECT_EQ(sb().Read(last / "kept.txt"), "kept");
  LastGuard().MovedTo(last);

  // Every name held: each later run replaces the installation all the same and says so once.
  const std::string said = engine::UndeletableLeftoversMessage(
      (Staging() / "discard" / "stuck" / "kept.txt").string(), Staging().string());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run past the limit " + std::to_string(run));
    sb().Write(Target() / "replaced.txt", "of the installation the run replaces");
    const testkit::RunResult past = Run(b, {kInstall, kOkMsgBox}, options);
    EXPECT_EQ(past.exitCode, 0) << past.Describe();
    EXPECT_EQ(past.Messages(), std::vector<std::string>{said}) << past.Describe();
    ExpectNewComplete();
    EXPECT_FALSE(fs::exists(Target() / "replaced.txt"));
    EXPECT_FALSE(fs::exists(Staging() / "old"));
    EXPECT_FALSE(fs::exists(Staging() / "new"));
    for (int n = 0; n < engine::kDiscardNames; ++n)
      EXPECT_EQ(sb().Read(Staging() / Name(n) / "stuck" / "kept.txt"), "kept") << Name(n);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, DiscardNames, ::testing::Values(Road::kExchange, Road::kTwoRenames),
                         [](const auto& info) {
                           return std::string(info.param == Road::kExchange ? "Exchange" : "TwoRenames");
                         });

// ---------------------------------------------------------------------------------------------
// A previous installation held for a moment (a busy disc) is moved on a later try: the move is tried
// again after one second and after three more. The fault clears just before the last try.

struct HeldCase {
  const char* name;
  const char* rules;  // the fault for the previous installation's place follows
};
std::ostream& operator<<(std::ostream& o, const HeldCase& c) {
  return o << c.name;
}

class HeldForAMoment : public PayloadFaultsBase, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldForAMoment, IsReplacedOnTheLastTry) {
  MakePrevious();
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  testkit::RunOptions options;
  options.env["TARVSTUB_RENAME_FAULTS"] = std::string(GetParam().rules) + "|from:" + Target().string();
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox}, options);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectNewComplete();
  ExpectNothingLeftBeside();
}

INSTANTIATE_TEST_SUITE_P(Table, HeldForAMoment,
                         // A try refused: the exchange and the move aside (two faults), or on a file system
                         // that cannot exchange, the move aside alone (one).
                         ::testing::Values(HeldCase{"Exchange", "count:4"},
                                           HeldCase{"TwoRenames", "exchange|count:2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The item named like the target is the installation whether it is a folder or a single file, as
// the archive's expansion beside the target would place either; a link there is none.

enum class NamedItem { kFile, kLink, kRelativeLinkToAFolder, kRelativeLinkToAFile, kNothing };

struct NamedCase {
  const char* name;
  NamedItem item;
  bool previous;
};
std::ostream& operator<<(std::ostream& o, const NamedCase& c) {
  return o << c.name;
}

class ItemNamedLikeTheTarget : public PayloadFaultsBase, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(ItemNamedLikeTheTarget, IsTheInstallationWhenItIsAFile) {
  const NamedCase& c = GetParam();
  if (c.previous) MakePrevious();
  const fs::path content = sb().dir / "content";
  switch (c.item) {
    case NamedItem::kFile:
      sb().Write(content / "Product", "a single-file product\n");
      break;
    case NamedItem::kLink:
      fs::create_directories(content);
      fs::create_directory_symlink(sb().dir, content / "Product");
      break;
    // Links the expansion accepts (they stay inside the archive's folder), to what the archive
    // itself holds beside them.
    case NamedItem::kRelativeLinkToAFolder:
      sb().Write(content / "Other" / "readme.txt", "the product\n");
      fs::create_directory_symlink("Other", content / "Product");
      break;
    case NamedItem::kRelativeLinkToAFile:
      sb().Write(content / "other.txt", "a single-file product\n");
      fs::create_symlink("other.txt", content / "Product");
      break;
    case NamedItem::kNothing:
      sb().Write(content / "Other" / "readme.txt", "another product");
      break;
  }
  const fs::path zip = sb().dir / "payload.zip";
  testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", content.string(), zip.string()});
  const testkit::Bundle b = Make({{"fApplicationFolder", true}}, {{"payload_zip", zip.string()}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  if (c.item == NamedItem::kFile) {
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target())));
    EXPECT_EQ(sb().Read(Target()), "a single-file product\n");
    ExpectNothingLeftBeside();
  } else {
    EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
    if (c.previous) ExpectPreviousWhole();
    EXPECT_FALSE(fs::is_symlink(Target()));
    EXPECT_EQ(ApplicationsEntries(),
              c.previous ? std::vector<std::string>{"Product"} : std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ItemNamedLikeTheTarget,
                         ::testing::Values(NamedCase{"FileOntoNothing", NamedItem::kFile, false},
                                           NamedCase{"FileReplacesAFolder", NamedItem::kFile, true},
                                           NamedCase{"LinkIsNoInstallation", NamedItem::kLink, true},
                                           NamedCase{"RelativeLinkToAFolderIsNoInstallation",
                                                     NamedItem::kRelativeLinkToAFolder, true},
                                           NamedCase{"RelativeLinkToAFileIsNoInstallation",
                                                     NamedItem::kRelativeLinkToAFile, false},
                                           NamedCase{"NothingOfTheName", NamedItem::kNothing, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
