// Split setups in real runs: the first instance copies the installer into a numbered folder of the
// temporary folder and starts that copy, which joins the pieces "Data#1", "Data#2", ... "Data#End",
// asks for a missing disc, and installs; the stand-in drive plays a three-disc installation.
#include <sys/stat.h>

#include <optional>
#include <regex>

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
                                                      }}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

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

}  // namespace
}  // namespace engine_test
