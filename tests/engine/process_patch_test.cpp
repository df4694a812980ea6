// Patch installations in real installer runs: the patch folder merged into an installation with
// nested folders, "*Delete*" names, files passed over, failures reported by path, links that lead
// out of the installation (or swapped in while the merge runs), the patch folder removed afterwards,
// and the two ways a patch finds nothing to work on.
#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

inline const char* kPatchNotFound = "Patch Not Found\n\nPatch folder not created at specified location.";

class Patch : public EngineProcess {
 public:
  using EngineProcess::sb;
  fs::path Installed() const { return sb().applications / "Product"; }
  // A file of the patch folder that the payload holds.
  void PatchFile(const std::string& rel, const std::string& content = "patched") {
    sb().Write(sb().dir / "patch" / "ProductPatch" / rel, content);
  }
  void PatchFolder(const std::string& rel) {
    fs::create_directories(sb().dir / "patch" / "ProductPatch" / rel);
  }
  void InstalledFile(const std::string& rel, const std::string& content = "installed") {
    sb().Write(Installed() / rel, content);
  }

  testkit::RunResult RunPatch(size_t messages) {
    const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInstallationPatch", true}},
                                   {{"payload", (sb().dir / "patch" / "ProductPatch").string()}});
    std::vector<std::string> robot = {kInstall};
    robot.insert(robot.end(), messages, kOkMsgBox);
    return Run(b, robot);
  }
};

struct PatchCase {
  const char* name;
  std::function<void(Patch&)> setUp;  // the installation and the patch folder
  std::function<std::vector<std::string>(Patch&)> messages;
  std::function<void(Patch&)> check;
};

void PrintTo(const PatchCase& c, std::ostream* os) {
  *os << c.name;
}

class PatchRun : public Patch, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchRun, Merge) {
  const PatchCase& c = GetParam();
  c.setUp(*this);
  const std::vector<std::string> messages = c.messages(*this);
  const testkit::RunResult r = RunPatch(messages.size());
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), messages) << r.Describe();
  EXPECT_EQ(r.First("shell"), nullptr);
  // The patch folder and the archive are gone; nothing else is beside the installation.
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
  c.check(*this);
}

const PatchCase kPatchCases[] = {
    {"NestedFoldersNewReplacedAndDeleted",
     [](Patch& t) {
       t.InstalledFile("readme.txt", "old readme");
       t.InstalledFile("keep.txt", "keep");
       t.InstalledFile("Bin/Old.dylib");
       t.InstalledFile("Bin/Keep.dylib", "keep");
       t.InstalledFile("Lib/Old.txt");
       t.InstalledFile("Lib/Plugins/Legacy/a/b.txt");
       t.InstalledFile("Lib/Plugins/Current/x.txt", "current");
       t.PatchFile("readme.txt", "new readme");
       t.PatchFile("Bin/New.dylib", "new");
       t.PatchFile("Bin/*Delete*Old.dylib", "");
       t.PatchFile("Lib/Old*delete*.txt", "");
       t.PatchFile("Lib/Plugins/*Delete*Legacy/ignored.txt", "not looked at");
       t.PatchFile("Lib/Plugins/Current/y.txt", "y");
       t.PatchFile("New/Sub/file.txt", "deep");
     },
     [](Patch&) { return std::vector<std::string>{}; },
     [](Patch& t) {
       const fs::path i = t.Installed();
       EXPECT_EQ(t.sb().Read(i / "readme.txt"), "new readme");
       EXPECT_EQ(t.sb().Read(i / "keep.txt"), "keep");
       EXPECT_EQ(t.sb().Read(i / "Bin/New.dylib"), "new");
       EXPECT_FALSE(fs::exists(i / "Bin/Old.dylib"));
       EXPECT_EQ(t.sb().Read(i / "Bin/Keep.dylib"), "keep");
       EXPECT_FALSE(fs::exists(i / "Lib/Old.txt"));
       EXPECT_FALSE(fs::exists(i / "Lib/Plugins/Legacy"));
       EXPECT_FALSE(fs::exists(i / "Lib/Plugins/ignored.txt"));
       EXPECT_EQ(t.sb().Read(i / "Lib/Plugins/Current/x.txt"), "current")
           << "folders merge, never replaced whole";
       EXPECT_EQ(t.sb().Read(i / "Lib/Plugins/Current/y.txt"), "y");
       EXPECT_EQ(t.sb().Read(i / "New/Sub/file.txt"), "deep");
       for (const auto& e : fs::recursive_directory_iterator(i))
         EXPECT_EQ(e.path().filename().string().find("Delete"), std::string::npos) << e.path();
     }},
    {"DotFilesArePassedOverAndAFileInAMissingBundleFails",
     [](Patch& t) {
       t.InstalledFile("readme.txt");
       t.PatchFile(".DS_Store", "finder");
       t.PatchFile("Bin/.hidden", "hidden");
       t.PatchFile("Tool.app/Info.txt", "info");
     },
     [](Patch& t) {
       // The folder above a new file is looked for above the bundle, so the bundle is not made.
       return std::vector<std::string>{"Patch Failed: " + (t.Installed() / "Tool.app/Info.txt").string()};
     },
     [](Patch& t) {
       EXPECT_FALSE(fs::exists(t.Installed() / ".DS_Store"));
       EXPECT_FALSE(fs::exists(t.Installed() / "Bin/.hidden"));
       EXPECT_FALSE(fs::exists(t.Installed() / "Tool.app"));
       EXPECT_EQ(t.sb().Read(t.Installed() / "readme.txt"), "installed");
     }},
    {"FailuresAreReportedByPathAndTheMergeGoesOn",
     [](Patch& t) {
       t.InstalledFile("Data/inner.txt", "inner");
       t.PatchFile("A.app/one.txt");
       t.PatchFile("B.app/two.txt");
       t.PatchFile("Data/added.txt", "added");
     },
     [](Patch& t) {
       return std::vector<std::string>{"Patch Failed: " + (t.Installed() / "A.app/one.txt").string(),
                                       "Patch Failed: " + (t.Installed() / "B.app/two.txt").string()};
     },
     [](Patch& t) { EXPECT_EQ(t.sb().Read(t.Installed() / "Data/added.txt"), "added"); }},
    {"MarkedNamesThatNameNoItemOrADotFileDeleteNothing",
     [](Patch& t) {
       t.InstalledFile("Lib/kept.txt", "kept");
       t.InstalledFile("top.txt", "top");
       t.InstalledFile(".config", "kept");
       t.InstalledFile("Lib/.cache", "kept");
       t.PatchFile("*Delete*/x.txt");
       t.PatchFile("*Delete*../x.txt");
       t.PatchFile("*Delete*./x.txt");
       t.PatchFile("Lib/*Delete*", "");
       t.PatchFile("Lib/*Delete*..", "");
       // A plain name beginning with "." is a dot file's, passed over like the file itself.
       t.PatchFile("*Delete*.config", "");
       t.PatchFile("Lib/.cache*Delete*", "");
     },
     [](Patch&) { return std::vector<std::string>{}; },
     [](Patch& t) {
       EXPECT_EQ(t.sb().Read(t.Installed() / "Lib/kept.txt"), "kept");
       EXPECT_EQ(t.sb().Read(t.Installed() / "top.txt"), "top");
       EXPECT_EQ(t.sb().Read(t.Installed() / ".config"), "kept");
       EXPECT_EQ(t.sb().Read(t.Installed() / "Lib/.cache"), "kept");
       EXPECT_TRUE(fs::exists(t.sb().applications));
     }},
    {"LinksInsideTheInstallationAreFollowedLinksOutAreNot",
     [](Patch& t) {
       t.sb().Write(t.sb().dir / "outside" / "victim.txt", "victim");
       t.sb().Write(t.sb().dir / "outside" / "Legacy" / "f.txt", "f");
       fs::create_directories(t.Installed());
       fs::create_directory_symlink(t.sb().dir / "outside", t.Installed() / "Lib");
       t.InstalledFile("Fw/Versions/A/lib.txt", "old lib");
       fs::create_directory_symlink("Versions/A", t.Installed() / "Fw/Current");
       t.PatchFile("Lib/*Delete*victim.txt", "");
       t.PatchFile("Lib/*Delete*Legacy/x", "");
       t.PatchFile("Lib/new.txt", "new");
       t.PatchFile("Fw/Current/lib.txt", "new lib");
     },
     [](Patch& t) {
       return std::vector<std::string>{"Patch Failed: " + (t.Installed() / "Lib/new.txt").string()};
     },
     [](Patch& t) {
       EXPECT_EQ(t.sb().Read(t.sb().dir / "outside" / "victim.txt"), "victim");
       EXPECT_EQ(t.sb().Read(t.sb().dir / "outside" / "Legacy" / "f.txt"), "f");
       EXPECT_FALSE(fs::exists(t.sb().dir / "outside" / "new.txt"));
       EXPECT_TRUE(fs::is_symlink(t.Installed() / "Lib"));
       EXPECT_EQ(t.sb().Read(t.Installed() / "Fw/Versions/A/lib.txt"), "new lib");
       EXPECT_TRUE(fs::is_symlink(t.Installed() / "Fw/Current"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Patch, PatchRun, ::testing::ValuesIn(kPatchCases),
                         [](const ::testing::TestParamInfo<PatchCase>& info) {
                           return std::string(info.param.name);
                         });

// An old patch folder from an interrupted run is replaced by the new one, and the post-install
// commands run against the installation folder once the patch is merged.
TEST_F(Patch, OldPatchFolderIsReplacedAndTheCommandsSeeTheInstallation) {
  InstalledFile("readme.txt", "old");
  sb().Write(sb().applications / "ProductPatch" / "stale.txt", "stale");
  PatchFile("readme.txt", "new");
  const fs::path copy = sb().dir / "copy.txt";
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallationPatch", true},
                                  {"fPostCopy", "readme.txt=" + copy.string()}},
                                 {{"payload", (sb().dir / "patch" / "ProductPatch").string()}});
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_FALSE(fs::exists(Installed() / "stale.txt"));
  EXPECT_EQ(sb().Read(copy), "new");
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

// Patch mode without an installation to patch: the message (custom text 18 when the configuration
// has one), and nothing made or changed anywhere.
struct NoInstallationCase {
  const char* name;
  std::vector<std::string> labels;
  const char* message;
};

void PrintTo(const NoInstallationCase& c, std::ostream* os) {
  *os << c.name;
}

// The custom-text field with these slots filled and the others empty.
std::vector<std::string> CustomTexts(const std::vector<std::pair<size_t, std::string>>& slots) {
  std::vector<std::string> labels(27);
  for (const auto& [slot, text] : slots) labels[slot] = text;
  return labels;
}

class NoInstallation : public Patch, public ::testing::WithParamInterface<NoInstallationCase> {};

TEST_P(NoInstallation, IsReportedAndNothingIsTouched) {
  const NoInstallationCase& c = GetParam();
  PatchFile("readme.txt", "new");
  json fields = {{"fApplicationFolder", true}, {"fInstallationPatch", true}};
  if (!c.labels.empty()) fields["fLabels"] = c.labels;
  const testkit::Bundle b = Make(fields, {{"payload", (sb().dir / "patch" / "ProductPatch").string()}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{c.message}) << r.Describe();
  EXPECT_TRUE(ApplicationsEntries().empty());
  EXPECT_EQ(r.First("launch"), nullptr) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Patch, NoInstallation,
    ::testing::Values(NoInstallationCase{"BuiltInText", {}, "Patch Failed.  No installation folder exists."},
                      NoInstallationCase{
                          "CustomText",
                          CustomTexts({{13, "Not this"}, {18, "Nothing to patch here"}, {19, "Nor this"}}),
                          "Nothing to patch here"}),
    [](const ::testing::TestParamInfo<NoInstallationCase>& info) { return std::string(info.param.name); });

// A patch archive that does not hold the patch folder: the merge says so and merges nothing (an
// earlier run's patch folder is not taken for this patch), and the run goes on with the command
// list and the program opened afterwards.
TEST_F(Patch, ArchiveWithoutThePatchFolderIsReportedAndTheRunGoesOn) {
  InstalledFile("readme.txt", "installed");
  sb().Write(sb().applications / "ProductPatch" / "readme.txt", "an earlier run's patch");
  const fs::path copy = sb().dir / "copy.txt";
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true},
            {"fInstallationPatch", true},
            {"fPostCopy", "readme.txt=" + copy.string()},
            {"fExecuteAfterName", "ReadMe.txt"}},
           {{"payload", Product("Other").string()},
            {"resources", {{"ReadMe.txt", sb().Write("ReadMe.txt", "read me").string()}}}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kPatchNotFound}) << r.Describe();
  EXPECT_EQ(sb().Read(Installed() / "readme.txt"), "installed");
  EXPECT_FALSE(fs::exists(sb().applications / "ProductPatch"));
  EXPECT_EQ(sb().Read(copy), "installed") << "the command list works on the installation";
  const std::string readMe = (b.resources / "ReadMe.txt").string();
  EXPECT_NE(r.First("launch", [&](const json& e) { return e.value("path", "") == readMe; }), nullptr)
      << r.Describe();
}

// The same, when the earlier run's patch folder cannot be deleted whole: what is left of it is still
// not this patch, and nothing of it reaches the installation.
TEST_F(Patch, AnEarlierPatchFolderThatCannotGoIsNotMerged) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only an item the user cannot change (immutable, which needs root) stays in a deletion";
  InstalledFile("readme.txt", "installed");
  const fs::path earlier = sb().applications / "ProductPatch";
  sb().Write(earlier / "readme.txt", "an earlier run's patch");
  sb().Write(earlier / "locked" / "stale.txt", "stale");
  Unwritable guard(earlier / "locked");
  if (!guard.Effective()) GTEST_SKIP() << "this file system has no immutable files";
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInstallationPatch", true}},
                                 {{"payload", Product("Other").string()}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kPatchNotFound}) << r.Describe();
  EXPECT_EQ(sb().Read(Installed() / "readme.txt"), "installed");
  EXPECT_FALSE(fs::exists(Installed() / "locked")) << "what was left of the earlier patch was merged";
  EXPECT_EQ(sb().Read(earlier / "locked" / "stale.txt"), "stale");
}

// A folder of the installation swapped for a link to a folder outside it, again and again while a
// large patch is merged into that folder: every file lands in the installation, none outside.
TEST_F(Patch, AFolderSwappedForALinkDuringTheMergeSendsNothingOutside) {
  constexpr int kFiles = 3000;
  // Bounds of the racer's loops: it never outlives the run by more than this many turns.
  constexpr long kMostLooks = 100000000;
  constexpr int kMostSwaps = 2000000;
  const fs::path sub = Installed() / "Sub";
  const fs::path link = Installed() / "Sub.link";
  const fs::path outside = sb().dir / "outside";
  fs::create_directories(outside);
  InstalledFile("Sub/installed.txt");
  fs::create_directory_symlink(outside, link);
  char name[16];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%04d", i);
    PatchFile(std::string("Sub/") + name, name);
  }
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInstallationPatch", true}},
                                 {{"payload", (sb().dir / "patch" / "ProductPatch").string()}});

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread racer([&] {
    // From the moment the merge writes into the folder until the run ends, the folder keeps
    // changing places with a link that leads outside, each time in one step, so that the name
    // never goes missing.
    const fs::path first = sub / "f0000";
    for (long i = 0; i < kMostLooks && !done && !fs::exists(first); ++i) std::this_thread::yield();
    const auto exchange = [&] {
      return ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
    };
    for (int i = 0; i < kMostSwaps && !done; ++i) {
      if (!exchange()) break;
      std::this_thread::yield();
      if (!exchange()) break;
      ++swaps;
    }
  });
  std::vector<std::string> robot = {kInstall};
  robot.insert(robot.end(), kFiles, kOkMsgBox);  // whatever the merge may have to report
  const testkit::RunResult r = Run(b, robot);
  done = true;
  racer.join();
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(sub)));
  EXPECT_GT(swaps.load(), 0) << "the folder was never swapped";
  std::vector<std::string> escaped;
  for (const auto& e : fs::recursive_directory_iterator(outside)) escaped.push_back(e.path().string());
  EXPECT_TRUE(escaped.empty()) << escaped.size() << " written outside, the first " << escaped.front();
  size_t merged = 0;
  for (const auto& e : fs::directory_iterator(sub)) merged += e.path().filename().string()[0] == 'f';
  EXPECT_EQ(merged, size_t(kFiles));
  EXPECT_TRUE(r.Messages().empty()) << r.Messages().size() << " messages, the first " << r.Messages().front();
}

}  // namespace
}  // namespace engine_test
