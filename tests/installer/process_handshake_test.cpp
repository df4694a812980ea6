// The program run before installation: started by the installer, it answers on the clipboard. The
// programs here are small shell scripts that write the clipboard file shared with the installer; they
// sleep in real time, so these runs keep the clock at its normal speed.
#include "tests/installer/process_fixture.h"

namespace installer_test {
namespace {

// Writes its argument to the clipboard in one step, so the installer never reads half an answer.
const std::string kAnswer =
    "answer() { printf '%s' \"$1\" > \"$TARVSTUB_CLIPBOARD.new\" && mv \"$TARVSTUB_CLIPBOARD.new\" \"$TARVSTUB_CLIPBOARD\"; }\n";

class HandshakeProcess : public InstallerProcess {
 protected:
  // A bundle whose program run before installation is the script `body`, as a plain executable in
  // Resources (or a .app when asApp).
  testkit::Bundle WithProgram(const std::string& body, bool asApp) {
    const fs::path programs = sb.dir / "programs";
    std::string name;
    fs::path source;
    if (asApp) {
      source = testkit::MakeScriptApp(programs, "Before", kAnswer + body);
      name = "Before.app";
    } else {
      source = sb.Write(programs / "before.sh", "#!/bin/sh\n" + kAnswer + body, true);
      name = "before.sh";
    }
    return Make({{"fExecuteBeforeName", name}, {"fWindowTitle", "Product Setup"}},
                {{"resources", {{name, source.string()}}}});
  }

  static bool IsSetUp(const testkit::RunResult& r) {
    const json* w = r.LastWindow("TarvStubWindow");
    return w && w->value("title", "") == "Product Setup";
  }
};

struct Answer {
  const char* name;
  std::string body;
  bool asApp;
  std::vector<std::string> messages;
  bool goesOn;
  // A program that answers at once leaves the installer's waits to run faster than real time; one that
  // sleeps keeps the clock real.
  double timeScale = 1;
  friend void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }
};

const Answer kAnswers[] = {
    {"NothingOnTheClipboard", "exit 0\n", false, {}, true, 3},
    {"WaitThenDoneWithAMessage", "answer TarvelinWait\nsleep 5\nanswer 'TarvelinDone:Ready'\n", true, {"Ready"}, true},
    {"WaitInLowerCase", "answer tarvelinwait\nsleep 5\nanswer 'TarvelinDone:Ready'\n", false, {"Ready"}, true},
    {"DoneWithOneCharacter", "answer 'TarvelinDone:X'\n", false, {"X"}, true, 3},
    {"DoneAlone", "answer 'TarvelinDone:'\n", false, {}, true, 3},
    {"AbortWithAMessage", "answer 'TarvelinAbort:Close the other program first.'\n", true,
     {"Close the other program first."}, false, 3},
    {"AbortAlone", "answer 'TarvelinAbort:'\n", false, {}, false, 3},
    {"AnUnknownText", "answer 'Hello'\n", false, {}, true, 3},
    // The clipboard is still empty at the first look: the installer has gone on.
    {"ALateWaitIsNotWaitedFor", "sleep 6\nanswer TarvelinWait\n", false, {}, true},
};

class HandshakeAnswers : public HandshakeProcess, public ::testing::WithParamInterface<Answer> {};

TEST_P(HandshakeAnswers, InstallerFollowsTheAnswer) {
  const Answer& c = GetParam();
  std::vector<std::string> robot(c.messages.size(), kOkMsgBox);
  if (c.goesOn) robot.push_back(kQuit);
  const testkit::Bundle b = WithProgram(c.body, c.asApp);
  testkit::RunOptions o;
  o.timeScale = c.timeScale;
  const testkit::RunResult r = Run(b, robot, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), c.messages) << r.Describe();
  EXPECT_EQ(IsSetUp(r), c.goesOn) << r.Describe();
  const json* launch = r.First("launch");
  ASSERT_NE(launch, nullptr) << r.Describe();
  EXPECT_NE(launch->value("path", "").find(c.asApp ? "Before.app" : "before.sh"), std::string::npos);
  // The installer's window is out of the way while the program decides.
  const int hidden = r.IndexOf("hide", [](const json& e) { return e.value("class", "") == "TarvStubWindow"; });
  EXPECT_TRUE(hidden >= 0 && hidden < r.IndexOf("launch")) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Clipboard, HandshakeAnswers, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<Answer>& i) { return std::string(i.param.name); });

TEST_F(HandshakeProcess, ProgramsPlacedByPrefixes) {
  // Each program reports on the clipboard what it found there: the installer's folder and the rest of
  // its configured path.
  const std::string body = "answer \"TarvelinDone:$(cat \"$TARVSTUB_CLIPBOARD\")\"\n";
  const fs::path elsewhere = sb.dir / "elsewhere";
  testkit::MakeScriptApp(sb.home / "Tools", "Before", kAnswer + body);
  testkit::MakeScriptApp(elsewhere, "Before", kAnswer + body);

  const fs::path bundles = sb.dir / "bundles";
  testkit::MakeScriptApp(bundles, "Before", kAnswer + body);
  const std::string installerFolder = bundles.string() + "/";

  const struct {
    std::string configured;
    std::string launched;  // empty: nothing is started
    std::string message;
  } cases[] = {
      {"UserAccount/Tools/Before.app", (sb.home / "Tools/Before.app").string(), installerFolder + "Tools/Before.app"},
      {"SetupFolder/Before.app", (bundles / "Before.app").string(), installerFolder + "Before.app"},
      {"FixedPath/" + (elsewhere / "Before.app").string(), (elsewhere / "Before.app").string(),
       installerFolder + (elsewhere / "Before.app").string()},
      // During start-up the install folder is only the configured name: nothing to start there.
      {"InstallFolder/Before.app", "", ""},
      {"UserAccount/Missing.app", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    fs::remove_all(bundles / "Product Installer.app");
    const testkit::Bundle b = Make(
        {{"fExecuteBeforeName", c.configured}, {"fTargetFolder", "Product"}, {"fWindowTitle", "Product Setup"}},
        json::object(), bundles);
    std::vector<std::string> robot;
    if (!c.message.empty()) robot.push_back(kOkMsgBox);
    robot.push_back(kQuit);
    const testkit::RunResult r = Run(b, robot);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(IsSetUp(r)) << r.Describe();
    const json* launch = r.First("launch");
    if (c.launched.empty()) {
      EXPECT_EQ(launch, nullptr) << r.Describe();
      EXPECT_TRUE(r.Messages().empty()) << r.Describe();
      const json* clip = r.Last("clipboard");
      ASSERT_NE(clip, nullptr) << r.Describe();
      EXPECT_EQ(clip->value("text", ""), installerFolder + c.configured.substr(c.configured.find('/') + 1));
    } else {
      ASSERT_NE(launch, nullptr) << r.Describe();
      EXPECT_EQ(launch->value("path", ""), c.launched);
      EXPECT_EQ(r.Messages(), std::vector<std::string>{c.message}) << r.Describe();
    }
  }
}

TEST_F(HandshakeProcess, MissingProgramInResourcesLetsTheInstallerGoOn) {
  const testkit::Bundle b = Make({{"fExecuteBeforeName", "NoSuchTool.app"}, {"fWindowTitle", "Product Setup"}});
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(IsSetUp(r)) << r.Describe();
}

TEST_F(HandshakeProcess, NoProgramStartsWhenARequirementFails) {
  const fs::path program = sb.Write("programs/before.sh", "#!/bin/sh\n" + kAnswer + "answer 'TarvelinDone:ran'\n", true);
  const testkit::Bundle b = Make({{"fExecuteBeforeName", "before.sh"}, {"fMinRAM", "32GB"}},
                                 {{"resources", {{"before.sh", program.string()}}}});
  testkit::RunOptions o;
  o.gestalt = "sys1=11,sys2=4,ramm=8000";
  const testkit::RunResult r = Run(b, {kOkMsgBox}, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"32 GB RAM is required."});
  EXPECT_EQ(r.First("launch"), nullptr) << r.Describe();
}

}  // namespace
}  // namespace installer_test
