// The progress wait, the archive's removal, the folder chooser and the staging folder's own guard,
// run inside the test process with a robot and a captured transcript.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/Engine.h"
#include "engine/StagingFolder.h"
#include "installer/TarvStubWindow.h"
#include "support/platform/Testing.h"
#include "tests/common/testkit.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using engine_test::Unwritable;

// An opener that reports itself running for a given number of questions, then ends with a status.
class ScriptedOpener : public fw::LaunchedProcess {
 public:
  ScriptedOpener(int runningAnswers, int status) : left_(runningAnswers), status_(status) {}
  bool Running() override {
    ++asked;
    return left_-- > 0;
  }
  int Wait() override { return status_; }
  int asked = 0;

 private:
  int left_, status_;
};

class PayloadSteps : public ::testing::Test {
 protected:
  fs::path File(const std::string& name, size_t bytes) {
    return sandbox.Write(sandbox.dir / name, std::string(bytes, 'x'));
  }
  testkit::Sandbox sandbox;
  TarvStubWindow window;
};

TEST_F(PayloadSteps, ProgressWaitsForTheOpenerAndShowsTheDesignedMaximum) {
  fw::testing::Session session;
  const fs::path zip = File("Product.zip", 10000000);
  auto opener = std::make_shared<ScriptedOpener>(50, 0);
  window.ZipFileProcess(zip.string(), fw::FolderItem::ForPath(zip.string()), opener);
  EXPECT_GT(opener->asked, 50) << "returned while the opener still ran";
  EXPECT_TRUE(window.ProgressBar1->Visible());
  EXPECT_EQ(window.ProgressBar1->Maximum(), 120);
  const auto progress = session.Events("progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].value("maximum", 0), 120);
}

TEST_F(PayloadSteps, QuitEndsTheProgressWaitAtOnceWhileTheOpenerStillRuns) {
  fw::testing::Session session;
  const fs::path zip = File("Product.zip", 10000000);
  auto opener = std::make_shared<ScriptedOpener>(1000000, 0);
  fw::Quit(0);
  window.ZipFileProcess(zip.string(), fw::FolderItem::ForPath(zip.string()), opener);
  EXPECT_EQ(opener->asked, 0) << "waited for the opener after the quit request";
}

TEST_F(PayloadSteps, ProgressOnASlowSystemDoublesAndRunsItsTimeWithoutAnOpener) {
  testkit::ScopedEnv env("TARVSTUB_GESTALT", "sys1=10,sys2=13");
  fw::testing::Session session;
  const fs::path zip = File("Product.zip", 10000000);
  const int64_t start = fw::Ticks();
  window.ZipFileProcess(zip.string(), fw::FolderItem::ForPath(zip.string()), nullptr);
  const int64_t waited = fw::Ticks() - start;
  env.Unset("TARVSTUB_GESTALT");
  EXPECT_EQ(window.ProgressBar1->Maximum(), 240);
  // Measured on the framework's own (fast) tick clock: the loop ends only after its designed time.
  EXPECT_GT(waited, 240);
}

TEST_F(PayloadSteps, ArchiveRemovalOpensTheItemAndGivesUpOnAnArchiveThatStays) {
  const fs::path folder = sandbox.dir / "parent";
  fs::create_directories(folder);
  const fs::path zip = sandbox.Write(folder / "Product.zip", "zip");
  fs::permissions(zip, fs::perms(0600));
  const auto zipPermissions = fs::status(zip).permissions();
  const fs::path readme = sandbox.Write(sandbox.dir / "ReadMe.txt", "read me");
  {
    Unwritable guard(folder);
    if (!guard.Effective()) GTEST_SKIP() << "cannot take write access away here";
    fw::testing::Session session;
    window.ZipFileDelete(zip.string(), fw::FolderItem::ForPath(readme.string()));
    EXPECT_TRUE(fs::exists(zip));
    // A bounded number of tries, none of which opens the archive to other users or starts a process.
    EXPECT_TRUE(session.Events("shell").empty());
    EXPECT_TRUE(session.Events("permissions").empty());
    EXPECT_EQ(fs::status(zip).permissions(), zipPermissions);
    const auto launches = session.Events("launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].value("path", ""), readme.string());
  }
  {
    fw::testing::Session session;
    window.ZipFileDelete(zip.string(), nullptr);
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_TRUE(session.Events("shell").empty());
    EXPECT_TRUE(session.Events("permissions").empty());
    EXPECT_TRUE(session.Events("launch").empty());
  }
  {
    // Already gone: nothing to try; a named item is opened even when it does not exist.
    fw::testing::Session session;
    window.ZipFileDelete(zip.string(), fw::FolderItem::ForPath((sandbox.dir / "missing.txt").string()));
    EXPECT_TRUE(session.Events("permissions").empty());
    const auto launches = session.Events("launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].value("kind", ""), "missing");
  }
}

TEST_F(PayloadSteps, ChooserAnswers) {
  const fs::path chosen = sandbox.dir / "Chosen";
  fs::create_directories(chosen);
  {
    fw::testing::Session session({"SelectFolderDialog: choose " + chosen.string() + "/"});
    EXPECT_EQ(window.SelectTargetFolder("/default", true), chosen.string());
  }
  {
    fw::testing::Session session({"SelectFolderDialog: cancel", "SelectFolderDialog: cancel"});
    EXPECT_EQ(window.SelectTargetFolder("/default", true), "");
    EXPECT_EQ(window.SelectTargetFolder("/default", false), "/default");
    EXPECT_TRUE(session.Events("msgbox").empty());
  }
  {
    Unwritable guard(chosen);
    if (!guard.Effective()) GTEST_SKIP() << "cannot take write access away here";
    fw::testing::Session session({"SelectFolderDialog: choose " + chosen.string(), "MsgBox: ok"});
    EXPECT_EQ(window.SelectTargetFolder("/default", false), "");
    const auto boxes = session.Events("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].value("text", ""), "Cannot write to selected location.");
  }
}

TEST_F(PayloadSteps, ChooserStartsInTheDefaultFolderWhenItsOwnCannotBeShown) {
  const fs::path folder = sandbox.dir / "Start";
  fs::create_directories(folder);
  const fs::path file = sandbox.Write(sandbox.dir / "a-file", "x");
  const struct {
    std::string given, initial;
  } cases[] = {{folder.string(), folder.string()},
               {"", fw::DefaultFolder()->NativePath()},
               {(sandbox.dir / "missing").string(), fw::DefaultFolder()->NativePath()},
               {file.string(), fw::DefaultFolder()->NativePath()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    fw::testing::Session session({"SelectFolderDialog: cancel"});
    EXPECT_EQ(window.SelectTargetFolder(c.given, true), "");
    const auto dialogs = session.Events("folder-dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    std::string initial = dialogs[0].value("initial", "?");
    while (initial.size() > 1 && initial.back() == '/') initial.pop_back();
    EXPECT_EQ(initial, c.initial);
  }
}

TEST_F(PayloadSteps, ProgressTextTakesItsCustomText) {
  window.fLabels.clear();
  window.ShowInstallinProgress();
  EXPECT_EQ(window.MessageLabel->Text(), "Install in Progress...");
  window.fLabels.assign(20, "");
  window.fLabels[19] = "Working on it";
  window.ShowInstallinProgress();
  EXPECT_EQ(window.MessageLabel->Text(), "Working on it");
}

TEST_F(PayloadSteps, NameThatIsNotOneFolderStopsBeforeAnythingIsAskedOrDeleted) {
  for (const char* name : {"", ".", "..", "a/b", "/"}) {
    SCOPED_TRACE(name);
    for (bool applications : {true, false}) {
      window.fTargetFolder = name;
      window.fApplicationFolder = applications;
      window.fPromptToReplace = false;
      window.InfoBtn->SetVisible(true);
      fw::testing::Session session({"MsgBox: ok"});
      window.ExpandFolder();
      EXPECT_EQ(window.fTargetFolder, "");
      EXPECT_FALSE(window.InfoBtn->Visible());
      const auto boxes = session.Events("msgbox");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].value("text", ""), "Installation Failed");
      EXPECT_TRUE(session.Events("folder-dialog").empty());
      EXPECT_TRUE(session.RemainingRobotLines().empty());
    }
  }
}

// The staging folder works only from an absolute final path: any other is refused before anything is
// made, wherever the process happens to stand.
TEST_F(PayloadSteps, StagingFolderRefusesAFinalPathThatIsNotAbsolute) {
  const fs::path before = fs::current_path(), here = sandbox.dir / "here";
  fs::create_directory(here);
  fs::current_path(here);
  for (const std::string path : {"Product", "Folder/Product", ""}) {
    engine::StagingFolder staging(path);
    EXPECT_EQ(staging.Open(), engine::StagingFolder::Claim::kFailed) << path;
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(here)) << "something was made beside the process";
}

}  // namespace
