// The option expansion run inside the test process on an installation folder the test made itself,
// for what a whole run cannot set up: a merge target that refuses the new items.
#include <gtest/gtest.h>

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

}  // namespace
