// Split setups in real runs: the first instance copies the installer into a numbered folder of the
// temporary folder and starts that copy, which joins the pieces "Data#1", "Data#2", ... "Data#End",
// asks for a missing disc, and installs; the stand-in drive plays a three-disc installation.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "tests/common/children.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

const char* kQuestion = "Insert next CD.  When you see the CD icon, click YES to continue or NO to quit.";
const char* kYes = "MessageModal: press Btn2";
const char* kNo = "MessageModal: press Btn3";
const char* kInstallationFailed = "Installation Failed";

class SplitSetup : public EngineProcess {
 protected:
  // A bundle "Product Installer.app" in `out` whose payload is split into `pieces`: "Data#1" inside,
  // the others beside it. Installs into the Applications folder without asking.
  testkit::Bundle MakeSplit(int pieces, const fs::path& out = {}, json fields = json::object()) {
    fields["fApplicationFolder"] = true;
    if (!fields.contains("fTargetFolder")) fields["fTargetFolder"] = "Product";
    const json d = {{"name", "Product Installer"},
                    {"fields", fields},
                    {"payload", Product().string()},
                    {"pieces", pieces}};
    return testkit::MakeBundle(sb(), d, out);
  }

  // Runs the installer and waits for the copy it starts as well.
  testkit::RunResult RunBoth(const fs::path& program, std::vector<std::string> robot,
                             testkit::RunOptions options = {}) {
    options.robot = std::move(robot);
    options.waitForDescendants = true;
    if (!options.timeScale) options.timeScale = 10000;
    return testkit::RunInstaller(sb(), program, options);
  }

  // The events one process wrote.
  static std::vector<json> Of(const testkit::RunResult& r, int64_t pid, const std::string& event = "") {
    std::vector<json> out;
    for (const json& e : r.events) {
      if (e.value("pid", int64_t(0)) == pid && (event.empty() || e.value("event", "") == event))
        out.push_back(e);
    }
    return out;
  }
  static int64_t FirstPid(const testkit::RunResult& r) {
    return r.events.empty() ? 0 : r.events.front().value("pid", int64_t(0));
  }
  // The copy the first instance started: its launch event.
  static const json* Relaunch(const testkit::RunResult& r) {
    return r.First("launch", [](const json& e) { return e.value("kind", "") == "app"; });
  }
  static std::vector<std::string> Texts(const std::vector<json>& events) {
    std::vector<std::string> texts;
    for (const json& e : events) texts.push_back(e.value("text", ""));
    return texts;
  }

  // An installation already in place, which a failed or stopped run must leave as it is.
  fs::path Previous() {
    const fs::path target = sb().applications / "Product";
    sb().Write(target / "old.txt", "previous installation");
    return target;
  }
  void ExpectPreviousIntact(const fs::path& target) {
    EXPECT_EQ(sb().Read(target / "old.txt"), "previous installation");
    EXPECT_FALSE(fs::exists(target / "readme.txt"));
    EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"}) << "no archive or staging left";
  }

  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SplitSetup, FirstInstanceRelaunchesACopyThatJoinsThePiecesAndInstalls) {
  const testkit::Bundle b = MakeSplit(4);
  ASSERT_TRUE(fs::exists(b.folder / "Data#3"));
  const testkit::RunResult r = RunBoth(b.executable, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(r.All("question").empty()) << r.Describe();

  // The first instance: the source folder on the clipboard, then the copy started from a numbered
  // folder of the temporary folder; it installs nothing itself.
  const int64_t first = FirstPid(r);
  const json* relaunch = Relaunch(r);
  ASSERT_NE(relaunch, nullptr) << r.Describe();
  EXPECT_EQ(relaunch->value("pid", int64_t(0)), first);
  EXPECT_EQ(Texts(Of(r, first, "clipboard")), std::vector<std::string>{b.folder.string() + "/"});
  const fs::path copy = relaunch->value("path", "");
  EXPECT_EQ(copy.filename(), "Product Installer.app");
  EXPECT_EQ(copy.parent_path().parent_path(), sb().TemporaryFolder());
  const std::string number = copy.parent_path().filename().string();
  EXPECT_TRUE(std::regex_match(number, std::regex("[1-9][0-9]{3}"))) << number;
  EXPECT_TRUE(fs::is_regular_file(copy / "Contents" / "Resources" / "Data#1")) << "the copy stays";
  EXPECT_TRUE(fs::exists(copy.parent_path() / ".tarvstub-split-copy"));
  EXPECT_TRUE(Of(r, first, "question").empty());
  for (const json& e : Of(r, first, "launch")) EXPECT_EQ(e.value("kind", ""), "app") << e.dump();

  // The copy: no main window shown, the payload expanded, exit 0. Its events are told from the first
  // instance's by their pid, which every event carries (the windows' descriptions too).
  const int64_t second = relaunch->value("child", int64_t(0));
  ASSERT_FALSE(Of(r, second).empty()) << "the copy writes to the same transcript\n" << r.Describe();
  for (const json& e : r.events) EXPECT_GT(e.value("pid", int64_t(0)), 0) << e.dump();
  for (const json& w : Of(r, second, "window"))
    EXPECT_FALSE(w.value("class", "") == "TarvStubWindow" && w.value("visible", false)) << w.dump();
  EXPECT_FALSE(Of(r, second, "launch").empty());
  for (const json& e : Of(r, second, "launch")) EXPECT_EQ(e.value("kind", ""), "zip") << e.dump();
  const auto exits = Of(r, second, "exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].value("code", -1), 0);
}

// Which pieces lie beside the bundle, and what the join makes of them. A piece made by hand from
// other bytes breaks the archive when it is joined, so an installation that succeeds proves that it
// was not used.
struct PieceCase {
  const char* name;
  int pieces;                      // as the bundle tool splits the payload
  std::vector<std::string> extra;  // further files of other bytes beside the bundle
};
void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitPieces : public SplitSetup, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(SplitPieces, JoinsInNumberOrderUpToTheLastPiece) {
  const PieceCase& c = GetParam();
  const testkit::Bundle b = MakeSplit(c.pieces);
  for (const std::string& name : c.extra) sb().Write(b.folder / name, std::string(4096, 'x'));
  const testkit::RunResult r = RunBoth(b.executable, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(r.All("question").empty()) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Pieces, SplitPieces,
                         ::testing::Values(PieceCase{"OnlyTheLastPieceBeside", 2, {}},
                                           PieceCase{"ManyPieces", 12, {}},
                                           PieceCase{"PiecesAfterAGapAreNotUsed", 3, {"Data#4", "Data#5"}},
                                           PieceCase{"OtherNamesAreNotPieces", 3, {"Data#03", "Data#end2"}}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SplitSetup, MissingPieceAsksForTheNextDiscAndNoQuitsLeavingThePreviousInstallation) {
  const testkit::Bundle b = MakeSplit(3);
  fs::remove(b.folder / "Data#2");
  fs::remove(b.folder / "Data#End");
  const fs::path previous = Previous();
  const testkit::RunResult r = RunBoth(b.executable, {kInstall, kYes, kNo});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  // Yes with nothing new in place asks again for the same piece; No ends the copy.
  EXPECT_EQ(Texts(r.All("question")), (std::vector<std::string>{kQuestion, kQuestion})) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectPreviousIntact(previous);
}

TEST_F(SplitSetup, TheQuestionTakesItsCustomText) {
  std::vector<std::string> labels(17, "");
  labels[16] = "Disc 2 please";
  const testkit::Bundle b = MakeSplit(2, {}, {{"fLabels", labels}});
  fs::remove(b.folder / "Data#End");
  const testkit::RunResult r = RunBoth(b.executable, {kInstall, kNo});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(Texts(r.All("question")), std::vector<std::string>{"Disc 2 please"}) << r.Describe();
}

// A piece that is there but cannot be read to its end: a damaged disc.
struct DamageCase {
  const char* name;
  std::function<void(const fs::path& piece)> damage;
};
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitDamage : public SplitSetup, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SplitDamage, UnreadablePieceFailsTheInstallationAndKeepsThePreviousOne) {
  const testkit::Bundle b = MakeSplit(3);
  GetParam().damage(b.folder / "Data#2");
  const fs::path previous = Previous();
  const testkit::RunResult r = RunBoth(b.executable, {kInstall, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
  EXPECT_EQ(r.First("exception"), nullptr) << r.Describe();
  // The join itself fails: no archive, half joined, is ever handed to the opener or timed.
  EXPECT_EQ(r.First("launch", [](const json& e) { return e.value("kind", "") == "zip"; }), nullptr)
      << r.Describe();
  EXPECT_EQ(r.First("progress"), nullptr) << r.Describe();
  ExpectPreviousIntact(previous);
}

INSTANTIATE_TEST_SUITE_P(Damage, SplitDamage,
                         ::testing::Values(DamageCase{"AFolderInItsPlace",
                                                      [](const fs::path& piece) {
                                                        fs::remove(piece);
                                                        fs::create_directories(piece / "inside");
                                                      }},
                                           DamageCase{"ALinkThatLeadsNowhere",
                                                      [](const fs::path& piece) {
                                                        fs::remove(piece);
                                                        fs::create_symlink("Data#2", piece);
                                                      }},
                                           // Opened as a file, it would hold the join for ever.
                                           DamageCase{"ANamedPipe",
                                                      [](const fs::path& piece) {
                                                        fs::remove(piece);
                                                        ASSERT_EQ(::mkfifo(piece.c_str(), 0600), 0);
                                                      }}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// A piece may be a link to the file that holds it: it is read like the file.
TEST_F(SplitSetup, APieceThatIsALinkToItsFileIsJoined) {
  const testkit::Bundle b = MakeSplit(3);
  const fs::path elsewhere = sb().dir / "elsewhere" / "piece two";
  fs::create_directories(elsewhere.parent_path());
  fs::rename(b.folder / "Data#2", elsewhere);
  fs::create_symlink(elsewhere, b.folder / "Data#2");
  const testkit::RunResult r = RunBoth(b.executable, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
}

// The copy alone, as the first instance leaves it: it runs from a numbered folder of the temporary
// folder, and the clipboard alone tells it where the further pieces lie.
TEST_F(SplitSetup, TheCopyFindsTheFurtherPiecesThroughTheClipboard) {
  const fs::path numbered = sb().TemporaryFolder(true) / "4242";
  sb().Write(numbered / ".tarvstub-split-copy", "");
  const testkit::Bundle b = MakeSplit(3, numbered);
  const fs::path source = sb().dir / "source folder";
  fs::create_directories(source);
  for (const char* piece : {"Data#2", "Data#End"}) fs::rename(numbered / piece, source / piece);

  sb().Write(sb().clipboard, source.string() + "/");
  const testkit::RunResult r = RunBoth(b.executable, {});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(Relaunch(r), nullptr) << "a copy in the temporary folder does not start another";
  EXPECT_TRUE(r.All("question").empty()) << r.Describe();
  ExpectInstalled(sb().applications / "Product");

  // An empty clipboard names no folder: the question comes for piece 2.
  FreshSandbox(TestName() + "-empty");
  const fs::path numbered2 = sb().TemporaryFolder(true) / "1000";
  sb().Write(numbered2 / ".tarvstub-split-copy", "");
  const testkit::Bundle b2 = MakeSplit(3, numbered2);
  sb().Write(sb().clipboard, "");
  const fs::path previous = Previous();
  const testkit::RunResult r2 = RunBoth(b2.executable, {kNo});
  ASSERT_EQ(r2.exitCode, 0) << r2.Describe();
  EXPECT_EQ(Texts(r2.All("question")), std::vector<std::string>{kQuestion}) << r2.Describe();
  ExpectPreviousIntact(previous);
}

// The usual private temporary folder cannot take the copy: the copy goes to a private folder made
// beside it, and the copy, started from there, knows itself for the copy and installs.
TEST_F(SplitSetup, AnUnusableTemporaryFolderSendsTheCopyToAPrivateOneBesideIt) {
  const testkit::Bundle b = MakeSplit(2);
  const fs::path temporary = sb().TemporaryFolder(true);
  // Root cannot be kept out by permissions, so the folder is made immutable. A user's own folder
  // whose permissions were taken away is simply given them back, so for a user a file holds the name.
  std::optional<Unwritable> guard;
  if (::geteuid() == 0) {
    guard.emplace(temporary);
    if (!guard->Effective()) GTEST_SKIP() << "cannot take write access away here";
  } else {
    fs::remove(temporary);
    sb().Write(temporary, "not a folder");
  }
  const testkit::RunResult r = RunBoth(b.executable, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  const json* relaunch = Relaunch(r);
  ASSERT_NE(relaunch, nullptr) << r.Describe();
  EXPECT_EQ(relaunch->value("path", std::string()).rfind(temporary.string() + "-", 0), 0u) << r.Describe();
  if (guard)
    EXPECT_TRUE(fs::is_empty(temporary));
  else
    EXPECT_EQ(sb().Read(temporary), "not a folder");
  ExpectInstalled(sb().applications / "Product");
}

// The copy cannot be made: the temporary folder takes no file as large as the first piece (a
// write beyond the run's file size limit fails as on a full disc). Nothing is started, "Installation
// Failed" says so, no half copy is left in the temporary folder, and the previous installation stays.
TEST_F(SplitSetup, ACopyThatCannotBeMadeFailsTheInstallationAndLeavesNoHalfCopy) {
  constexpr int kLimit = 256 * 1024;
  const fs::path product = Product();
  sb().Write(product / "data.bin", RandomBytes(4 * kLimit, 7));
  const testkit::Bundle b =
      testkit::MakeBundle(sb(), {{"name", "Product Installer"},
                                 {"fields", {{"fApplicationFolder", true}, {"fTargetFolder", "Product"}}},
                                 {"payload", product.string()},
                                 {"pieces", 2}});
  ASSERT_GT(fs::file_size(b.resources / "Data#1"), uintmax_t(kLimit));
  const fs::path previous = Previous();

  testkit::RunOptions options;
  options.robot = {kInstall, kOkMsgBox};
  options.timeScale = 10000;
  options.waitForDescendants = true;
  // Ignored, the signal leaves the write failing with EFBIG, the way a full disc fails it.
  options.args = {"-c", "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(kLimit) + " \"$0\"",
                  b.executable.string()};
  const testkit::RunResult r = testkit::RunInstaller(sb(), "/bin/sh", options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.laterExitCodes.empty()) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
  EXPECT_EQ(Relaunch(r), nullptr) << r.Describe();
  EXPECT_EQ(Names(sb().TemporaryFolder()), std::vector<std::string>{}) << "no half copy is left";
  ExpectPreviousIntact(previous);
}

// Three discs in the stand-in drive: the installer and "Data#1" on the first, "Data#2" on the
// second, "Data#End" on the third. The drive changes to the queued second disc on the first eject;
// the third is still in the user's hand when the question comes.
class ThreeDiscs : public SplitSetup {
 protected:
  void SetUp() override {
    drive = sb().dir / "drive";
    fs::create_directories(drive);
    bundle = MakeSplit(3, drive);
    fs::create_directories(drive.string() + ".queue/disc2");
    fs::rename(drive / "Data#2", drive.string() + ".queue/disc2/Data#2");
    hand = sb().dir / "hand" / "disc3";
    fs::create_directories(hand);
    fs::rename(drive / "Data#End", hand / "Data#End");
  }
  testkit::RunResult Play(std::vector<std::string> robot) {
    testkit::RunOptions options;
    options.env["TARVSTUB_DRIVE"] = drive.string();
    return RunBoth(bundle.executable, std::move(robot), options);
  }
  fs::path Ejected(int n) const { return drive.string() + ".ejected/" + std::to_string(n); }

  fs::path drive, hand;
  testkit::Bundle bundle;
};

TEST_F(ThreeDiscs, EachDiscIsEjectedAfterItsPieceAndTheNextOneAskedFor) {
  const testkit::RunResult r =
      Play({kInstall, kYes, std::string("MessageModal: insert ") + hand.string() + ", press Btn2"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  ExpectInstalled(sb().applications / "Product");

  // Yes before the third disc is in asks again; after it is in, the join goes on.
  EXPECT_EQ(Texts(r.All("question")), (std::vector<std::string>{kQuestion, kQuestion})) << r.Describe();
  const auto ejects = r.All("eject");
  ASSERT_EQ(ejects.size(), 3u) << r.Describe();
  EXPECT_EQ(ejects[0].value("in", "?"), "disc2");
  EXPECT_EQ(ejects[1].value("in", "?"), "");
  const int64_t copy = Relaunch(r)->value("child", int64_t(0));
  for (const json& e : ejects) EXPECT_EQ(e.value("pid", int64_t(0)), copy);
  // Each disc came out with what it held, and the drive is empty at the end.
  EXPECT_EQ(Names(Ejected(1)), std::vector<std::string>{"Product Installer.app"});
  EXPECT_EQ(Names(Ejected(2)), std::vector<std::string>{"Data#2"});
  EXPECT_EQ(Names(Ejected(3)), std::vector<std::string>{"Data#End"});
  EXPECT_TRUE(fs::is_empty(drive));
  // The question came after the second disc had gone.
  EXPECT_LT(r.IndexOf("eject", [](const json& e) { return e.value("in", "?") == ""; }),
            r.IndexOf("question"));
}

TEST_F(ThreeDiscs, NoToTheQuestionEndsTheCopyAndKeepsThePreviousInstallation) {
  const fs::path previous = Previous();
  const testkit::RunResult r = Play({kInstall, kNo});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  EXPECT_EQ(Texts(r.All("question")), std::vector<std::string>{kQuestion});
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.All("eject").size(), 2u) << r.Describe();
  ExpectPreviousIntact(previous);
}

// Whatever lies at the numbered folders' names in the temporary folder, the copy goes only into a
// real folder of the user's own, and nothing a link there leads to is deleted, written or truncated.
// Every number but one is a link to a folder elsewhere (as root, a hundred of them are folders of
// another user instead, with links inside); the one left is a folder of the user's own that an
// earlier run left, with links in place of the marker and the copy.
TEST_F(SplitSetup, TheCopyNeverGoesThroughWhatIsPlantedInTheTemporaryFolder) {
  const testkit::Bundle b = MakeSplit(2);
  const fs::path temporary = sb().TemporaryFolder(true);
  const fs::path elsewhere = sb().dir / "elsewhere";
  const std::vector<std::string> kept{".tarvstub-split-copy", "Product Installer.app/keep.txt", "file.txt"};
  for (const std::string& name : kept) sb().Write(elsewhere / name, "keep");
  const auto plantInside = [&](const fs::path& folder) {
    fs::create_directory(folder);
    fs::create_symlink(elsewhere / "file.txt", folder / ".tarvstub-split-copy");
    fs::create_symlink(elsewhere / "Product Installer.app", folder / "Product Installer.app");
  };
  for (int n = 1000; n <= 9999; ++n) {
    const fs::path folder = temporary / std::to_string(n);
    if (n == 5000) {
      plantInside(folder);
    } else if (::geteuid() == 0 && n >= 4900 && n < 5000) {
      plantInside(folder);
      ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
    } else {
      fs::create_directory_symlink(elsewhere, folder);
    }
  }

  const testkit::RunResult r = RunBoth(b.executable, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectInstalled(sb().applications / "Product");

  EXPECT_EQ(Names(elsewhere),
            (std::vector<std::string>{".tarvstub-split-copy", "Product Installer.app", "file.txt"}));
  EXPECT_EQ(Names(elsewhere / "Product Installer.app"), std::vector<std::string>{"keep.txt"});
  for (const std::string& name : kept) EXPECT_EQ(sb().Read(elsewhere / name), "keep") << name;

  const json* relaunch = Relaunch(r);
  ASSERT_NE(relaunch, nullptr) << r.Describe();
  const fs::path folder = fs::path(relaunch->value("path", "")).parent_path();
  EXPECT_EQ(folder, temporary / "5000");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / ".tarvstub-split-copy")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / "Product Installer.app")));
}

// Quit while a large payload passes: the system's request to end (SIGTERM) is sent once the
// transcript shows that the copy of the payload (or the join of its pieces) has begun. The run
// stops there: exit 0, nothing shown, the previous installation as it was, nothing half-written
// left. The run may write only part of the payload (a larger file is refused by its size limit,
// which ends it with SIGXFSZ), so a stop that waits for the whole file to pass fails.
struct QuitCase {
  const char* name;
  int pieces;  // 0: one payload, "Data2"
  // The event after which the copy runs.
  std::function<bool(const json&)> started;
};
void PrintTo(const QuitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitQuit : public SplitSetup, public ::testing::WithParamInterface<QuitCase> {
 protected:
  static constexpr uintmax_t kWriteLimit = uintmax_t(2) << 30;

  // Waits for the event in the transcript as it grows, then sends SIGTERM to the process that wrote
  // it (to the first process of the run when the event names none). Answers the process signalled;
  // 0 when the run ended first, or the process before it could be signalled.
  static int64_t TerminateWhen(const fs::path& transcript, const std::function<bool(const json&)>& started,
                               const std::atomic<bool>& ended) {
    int64_t first = 0;
    std::string pending;
    std::ifstream in;
    while (!ended) {
      if (!in.is_open()) in.open(transcript, std::ios::binary);
      std::string chunk;
      if (in.is_open()) {
        in.clear();
        chunk.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      pending += chunk;
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const json e = json::parse(pending.substr(0, end), nullptr, false);
        if (e.is_discarded()) continue;
        if (!first) first = e.value("pid", int64_t(0));
        if (!started(e)) continue;
        // The installer is the case's child; the copy it starts, the installer's (or, once the
        // installer has ended, the case's): only a process of the case's own is asked to end.
        const int64_t pid = e.value("pid", first);
        return testkit::SignalOwn(pid_t(pid), SIGTERM) ? pid : 0;
      }
      if (chunk.empty()) std::this_thread::yield();
    }
    return 0;
  }
};

TEST_P(SplitQuit, QuitWhileTheArchiveIsWrittenStopsAndKeepsThePreviousInstallation) {
  const QuitCase& c = GetParam();
  testkit::Bundle b;
  fs::path large;
  if (c.pieces) {
    b = MakeSplit(c.pieces);
    large = b.folder / "Data#2";
  } else {
    b = Make({{"fApplicationFolder", true}});
    large = b.resources / "Data2";
  }
  // Far more than the run may write; the holes read as zeros, quickly.
  { std::ofstream(large, std::ios::binary | std::ios::trunc); }
  fs::resize_file(large, 2 * kWriteLimit);
  const fs::path previous = Previous();

  testkit::RunOptions options;
  options.robot = {kInstall};
  options.timeScale = 10000;
  options.waitForDescendants = c.pieces > 0;
  options.transcript = sb().dir / "quit-transcript.jsonl";
  options.args = {"--fsize=" + std::to_string(kWriteLimit), b.executable.string()};
  std::atomic<bool> ended{false};
  int64_t signalled = 0;
  std::thread watcher([&] { signalled = TerminateWhen(options.transcript, c.started, ended); });
  const testkit::RunResult r = testkit::RunInstaller(sb(), "/usr/bin/prlimit", options);
  ended = true;
  watcher.join();

  ASSERT_NE(signalled, 0) << "the copy never began\n" << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  if (c.pieces) {
    EXPECT_EQ(r.laterExitCodes, std::vector<int>{0}) << r.Describe();
  }
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.First("launch", [](const json& e) { return e.value("kind", "") == "zip"; }), nullptr)
      << r.Describe();
  const auto exits = Of(r, signalled, "exit");
  ASSERT_EQ(exits.size(), 1u) << r.Describe();
  EXPECT_EQ(exits[0].value("code", -1), 0);
  ExpectPreviousIntact(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Quit, SplitQuit,
    ::testing::Values(QuitCase{"DuringThePayloadCopy", 0,
                               [](const json& e) {
                                 const json* label = testkit::ControlOf(e, "MessageLabel");
                                 return e.value("event", "") == "window" && label &&
                                        label->value("text", "") == "Install in Progress...";
                               }},
                      QuitCase{"DuringTheJoinOfThePieces", 3,
                               [](const json& e) { return e.value("event", "") == "clipboard-read"; }}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
