// The option expansion run inside the test process on an installation folder the test made itself,
// for what a whole run cannot set up: a merge target that refuses the new items, and the moment the
// release notes wait for the user.
#include <gtest/gtest.h>

#include <memory>

#include "engine/StagingFolder.h"
#include "installer/TarvStubWindow.h"
#include "support/platform/Testing.h"
#include "tests/common/HttpTestServer.h"
#include "tests/common/testkit.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(OptionMerge, EveryItemThatCannotBeMovedInIsReportedAndTheWalkGoesOn) {
  testkit::Sandbox sandbox;
  const fs::path target = sandbox.dir / "Product";
  sandbox.Write(target / "bin" / "tool", "old tool");
  const fs::path archived = sandbox.dir / "archived";
  sandbox.Write(archived / "plugin.so", testkit::RandomBytes(20000, 5));
  sandbox.Write(archived / "more.txt", "more");
  const fs::path site = sandbox.dir / "site";
  fs::create_directories(site);
  const testkit::RunResult zipped = testkit::RunCommand(
      sandbox, {testkit::DittoPath().string(), "-ck", archived.string(), (site / "plugin.zip").string()});
  ASSERT_EQ(zipped.exitCode, 0) << zipped.Describe();
  http_test::TestServer server(site);
  ASSERT_TRUE(server.Ok());

  TarvStubWindow window;
  window.fTargetFolder = target.string();
  window.fInstallOptions = "Plugin," + server.Url("/plugin.zip") + ",bin";
  // The product as the payload step leaves it claimed: the download is kept in its staging folder.
  window.fProductStaging = std::make_shared<engine::StagingFolder>(target.string());
  ASSERT_EQ(window.fProductStaging->Open(), engine::StagingFolder::Claim::kReady);
  // The existing bin folder is the merge target; nothing can be moved into it. The staging folder
  // beside it can still be made and expanded into.
  std::vector<std::string> messages;
  {
    engine_test::Unwritable locked(target / "bin");
    if (!locked.Effective()) GTEST_SKIP() << "the folder cannot be made unwritable here";
    // The download's minute runs on the real clock: scaled, it would be over before a busy machine
    // has served the archive.
    testkit::ScopedEnv realTime("TARVSTUB_TIME_SCALE", "1");
    fw::testing::Session session({"MsgBox: ok", "MsgBox: ok"});
    window.ExpandChoiceAndOptions("", "Plugin");
    for (const auto& e : session.Events("msgbox")) messages.push_back(e.value("text", ""));
    EXPECT_TRUE(session.RemainingRobotLines().empty());
  }
  fw::testing::Reset();  // the fast clock again for what follows
  // One message per item, in the walk's order (last item first); the option itself counts as
  // installed, so no option failure follows.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Failed to create " + (target / "bin" / "plugin.so").string(),
                                      "Failed to create " + (target / "bin" / "more.txt").string()}));
  EXPECT_EQ(sandbox.Read(target / "bin" / "tool"), "old tool");
  EXPECT_FALSE(fs::exists(target / "bin_Option"));
  EXPECT_FALSE(fs::exists(target / "plugin.zip"));
}

// The claim on the product ends with the run's work on the installation, before the release notes
// wait for the user: a second installer started while they are open is not held up. Here the
// robot has no answer for the notes, so the wait for the user ends the call there and then.
TEST(ProductClaim, IsLetGoBeforeTheReleaseNotesWaitForTheUser) {
  testkit::Sandbox sandbox;
  const fs::path target = sandbox.dir / "Product";
  sandbox.Write(target / "readme.txt", "installed");
  TarvStubWindow window;
  window.fTargetFolder = target.string();
  window.fPostInstallNotes = "Thanks for installing.";
  window.fProductStaging = std::make_shared<engine::StagingFolder>(target.string());
  ASSERT_EQ(window.fProductStaging->Open(), engine::StagingFolder::Claim::kReady);
  {
    fw::testing::Session session;
    EXPECT_THROW(window.ExpandChoiceAndOptions("", ""), fw::testing::RobotFailure);
    ASSERT_FALSE(session.Events("window").empty());
    EXPECT_EQ(session.Events("window").back().value("title", ""), "Release Notes");
  }
  EXPECT_FALSE(window.fProductStaging) << "still claimed";
  // Another installer claims the product at once, and finds nothing of this run's there.
  std::unique_ptr<fw::FolderClaim> other;
  const std::string staging = engine::StagingFolderPath(sandbox.dir.string() + "/", "Product");
  ASSERT_EQ(fw::FolderClaim::Claim(staging, other), fw::FolderClaim::Result::kClaimed);
  EXPECT_FALSE(other->LeftOver());
}

}  // namespace
