// The progress wait, the archive's removal, the folder chooser, the join of a split setup's pieces
// and the staging folder's own guard, run inside the test process with a robot and a captured
// transcript.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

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

// ---------------------------------------------------------------------------------------------
// The join of a split setup's pieces, watched from inside: `step` runs at every background yield of
// the code under test (two framework threads that queue each other, since a thread queues only
// once while it runs), and sees what the join reads through inotify.

class EveryYield {
 public:
  explicit EveryYield(std::function<void()> step) : step_(std::move(step)) {
    first_ = std::make_shared<Half>(*this);
    second_ = std::make_shared<Half>(*this);
    first_->other = second_.get();
    second_->other = first_.get();
    first_->Run();
  }

 private:
  struct Half : fw::Thread {
    explicit Half(EveryYield& owner) : owner(owner) {}
    void Event_Run() override {
      owner.step_();
      other->Run();
    }
    EveryYield& owner;
    Half* other = nullptr;
  };
  std::function<void()> step_;
  std::shared_ptr<Half> first_, second_;
};

// What the join does to the files watched: opened, or read from.
class ReadWatch {
 public:
  ReadWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~ReadWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;
  bool Ready() const { return fd_ >= 0; }
  int Watch(const fs::path& file) { return ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS); }
  // The watches on which something happened since the last call, with what happened.
  std::vector<std::pair<int, uint32_t>> Events() {
    std::vector<std::pair<int, uint32_t>> out;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        out.emplace_back(e->wd, e->mask);
        at += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  int fd_;
};

class JoinSteps : public PayloadSteps {
 protected:
  JoinSteps() {
    env.Set("TARVSTUB_CLIPBOARD", (sandbox.dir / "clipboard.txt").string());
    sandbox.Write(sandbox.dir / "clipboard.txt", source.string() + "/");
    first = File("Data#1", 1000);
    fs::create_directories(source);
  }
  fs::path Piece(const std::string& name, size_t bytes) {
    return sandbox.Write(source / name, std::string(bytes, 'p'));
  }
  bool Join() { return window.CombineSplitSetup(first.string(), archive.string()); }
  // Nothing of the archive, whole or half, is left.
  void ExpectNoArchive() const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(archive.parent_path()))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }

  testkit::ScopedEnv env;
  const fs::path source = sandbox.dir / "disc";
  const fs::path archive = sandbox.dir / "staged" / "Product.zip";
  fs::path first;
};

TEST_F(JoinSteps, QuitBetweenPiecesReadsAndAsksForNoFurtherPiece) {
  fs::create_directories(archive.parent_path());
  const fs::path second = Piece("Data#2", 1000), third = Piece("Data#3", 1000);
  Piece("Data#End", 1000);
  ReadWatch watch;
  ASSERT_TRUE(watch.Ready());
  const int secondWatch = watch.Watch(second), thirdWatch = watch.Watch(third);
  bool thirdTouched = false;
  fw::testing::Session session;
  // The second piece is one block: once it has been read, the application is asked to quit, after
  // that block and so before the next piece.
  EveryYield quitter([&] {
    for (const auto& [wd, mask] : watch.Events()) {
      if (wd == secondWatch && (mask & IN_ACCESS)) fw::Quit(0);
      if (wd == thirdWatch) thirdTouched = true;
    }
  });
  EXPECT_FALSE(Join());
  for (const auto& [wd, mask] : watch.Events()) thirdTouched = thirdTouched || wd == thirdWatch;
  EXPECT_TRUE(fw::QuitRequested()) << "the second piece was never read";
  EXPECT_FALSE(thirdTouched) << "a further piece was read after the quit request";
  EXPECT_TRUE(session.Events("question").empty());
  ExpectNoArchive();
}

TEST_F(JoinSteps, APieceReadShortFailsTheJoin) {
  fs::create_directories(archive.parent_path());
  // Three blocks, cut down to a few bytes once its first block has been read: a disc that gives less
  // than the piece's length.
  const fs::path second = Piece("Data#2", 3 * 128 * 1024 + 17);
  Piece("Data#End", 1000);
  ReadWatch watch;
  ASSERT_TRUE(watch.Ready());
  const int secondWatch = watch.Watch(second);
  bool cut = false;
  fw::testing::Session session;
  EveryYield cutter([&] {
    for (const auto& [wd, mask] : watch.Events()) {
      if (wd == secondWatch && (mask & IN_ACCESS) && !cut) {
        fs::resize_file(second, 10);
        cut = true;
      }
    }
  });
  EXPECT_FALSE(Join());
  EXPECT_TRUE(cut) << "the second piece was never read";
  EXPECT_FALSE(fw::QuitRequested());
  ExpectNoArchive();
}

}  // namespace
