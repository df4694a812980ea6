// The program run before installation: started by the installer, it answers on the clipboard. The
// programs here are small shell scripts that write the clipboard file shared with the installer and
// learn from the installer's transcript when it has read their answer, so nothing waits in real time
// and the installer's clock runs fast.
#include "tests/installer/process_fixture.h"

namespace installer_test {
namespace {

// answer TEXT: the clipboard holds TEXT from now on (written whole, so the installer never reads half
// an answer). look TEXT: the same, and returns once the installer has read TEXT there; a read noted
// in the transcript after the answer went out can only have found it. wait_for TEXT: returns once the
// installer's transcript holds TEXT. A wait gives up after a minute, so a broken installer fails the
// test instead of hanging it.
const std::string kAnswer =
    "clip=\"$TARVSTUB_CLIPBOARD\"\n"
    "answer() { printf '%s' \"$1\" > \"$clip.new\" && mv \"$clip.new\" \"$clip\"; }\n"
    "read_since() { tail -c +\"$1\" \"$TARVSTUB_TRANSCRIPT\" | grep -F '\"event\":\"clipboard-read\"' |\n"
    "  grep -qF \"\\\"text\\\":\\\"$2\\\"\"; }\n"
    "look() { from=$(( $(wc -c < \"$TARVSTUB_TRANSCRIPT\") + 1 )); answer \"$1\"; n=0;\n"
    "  until read_since \"$from\" \"$1\" || [ $n -ge 1200 ]; do n=$((n+1)); sleep 0.05; done; }\n"
    "wait_for() { n=0; until grep -qF \"$1\" \"$TARVSTUB_TRANSCRIPT\" || [ $n -ge 1200 ]; do n=$((n+1)); sleep 0.05;"
    " done; }\n";

// The installer's waits (three seconds before the first look, one between looks) at this speed. The
// program has the first wait (here one second) to start and answer.
constexpr double kTimeScale = 3;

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
  friend void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }
};

const Answer kAnswers[] = {
    {"NothingOnTheClipboard", "exit 0\n", false, {}, true},
    // The second look at the wait text is one the installer makes while it waits.
    {"WaitThenDoneWithAMessage", "look TarvelinWait\nlook TarvelinWait\nlook 'TarvelinDone:Ready'\n", true,
     {"Ready"}, true},
    {"WaitInLowerCase", "look tarvelinwait\nlook tarvelinwait\nlook 'TarvelinDone:Ready'\n", false, {"Ready"}, true},
    {"DoneWithOneCharacter", "look 'TarvelinDone:X'\n", false, {"X"}, true},
    {"DoneAlone", "look 'TarvelinDone:'\n", false, {}, true},
    {"AbortWithAMessage", "look 'TarvelinAbort:Close the other program first.'\n", true,
     {"Close the other program first."}, false},
    {"AbortAlone", "look 'TarvelinAbort:'\n", false, {}, false},
    {"AnUnknownText", "look 'Hello'\n", false, {}, true},
    // The clipboard is still empty at the first look: the installer has gone on (and waits for the
    // user in its window) before the wait text comes.
    {"ALateWaitIsNotWaitedFor", "wait_for '\"title\":\"Product Setup\"'\nanswer TarvelinWait\n", false, {}, true},
};

class HandshakeAnswers : public HandshakeProcess, public ::testing::WithParamInterface<Answer> {};

TEST_P(HandshakeAnswers, InstallerFollowsTheAnswer) {
  const Answer& c = GetParam();
  std::vector<std::string> robot(c.messages.size(), kOkMsgBox);
  if (c.goesOn) robot.push_back(kQuit);
  const testkit::Bundle b = WithProgram(c.body, c.asApp);
  testkit::RunOptions o;
  o.timeScale = kTimeScale;
  // The program may still write its last answer after the installer has gone (a late wait): the run
  // ends with it, so that nothing writes into the sandbox while it is removed.
  o.waitForDescendants = true;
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

// A configured program placed by a prefix; `launched` and `message` are relative to the sandbox
// (home/..., bundles/..., elsewhere/...), empty when nothing is started.
struct Placement {
  const char* name;
  std::string configured;  // after the prefix, "@" stands for the sandbox folder
  std::string launched;
  std::string message;     // after the installer's folder
  friend void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }
};

const Placement kPlacements[] = {
    {"UserAccount", "UserAccount/Tools/Before.app", "home/Tools/Before.app", "Tools/Before.app"},
    {"SetupFolder", "SetupFolder/Before.app", "bundles/Before.app", "Before.app"},
    {"FixedPath", "FixedPath/@/elsewhere/Before.app", "elsewhere/Before.app", "@/elsewhere/Before.app"},
    // During start-up the install folder is only the configured name: nothing to start there.
    {"InstallFolderDuringStartUp", "InstallFolder/Before.app", "", ""},
    {"MissingInTheUsersFolder", "UserAccount/Missing.app", "", ""},
};

class HandshakePlacements : public HandshakeProcess, public ::testing::WithParamInterface<Placement> {
 protected:
  std::string InSandbox(std::string text) const {
    const auto at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, sb.dir.string());
    return text;
  }
};

TEST_P(HandshakePlacements, ProgramPlacedByItsPrefix) {
  const Placement& c = GetParam();
  // Each program reports on the clipboard what it found there: the installer's folder and the rest of
  // its configured path.
  const std::string body = "look \"TarvelinDone:$(cat \"$TARVSTUB_CLIPBOARD\")\"\n";
  testkit::MakeScriptApp(sb.home / "Tools", "Before", kAnswer + body);
  testkit::MakeScriptApp(sb.dir / "elsewhere", "Before", kAnswer + body);
  const fs::path bundles = sb.dir / "bundles";
  testkit::MakeScriptApp(bundles, "Before", kAnswer + body);
  const std::string installerFolder = bundles.string() + "/";
  const std::string configured = InSandbox(c.configured);

  const testkit::Bundle b = Make(
      {{"fExecuteBeforeName", configured}, {"fTargetFolder", "Product"}, {"fWindowTitle", "Product Setup"}},
      json::object(), bundles);
  std::vector<std::string> robot;
  if (!c.message.empty()) robot.push_back(kOkMsgBox);
  robot.push_back(kQuit);
  testkit::RunOptions o;
  o.timeScale = kTimeScale;
  const testkit::RunResult r = Run(b, robot, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(IsSetUp(r)) << r.Describe();
  const json* launch = r.First("launch");
  if (c.launched.empty()) {
    EXPECT_EQ(launch, nullptr) << r.Describe();
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    const json* clip = r.Last("clipboard");
    ASSERT_NE(clip, nullptr) << r.Describe();
    EXPECT_EQ(clip->value("text", ""), installerFolder + configured.substr(configured.find('/') + 1));
  } else {
    ASSERT_NE(launch, nullptr) << r.Describe();
    EXPECT_EQ(launch->value("path", ""), (sb.dir / c.launched).string());
    EXPECT_EQ(r.Messages(), std::vector<std::string>{installerFolder + InSandbox(c.message)}) << r.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Prefixes, HandshakePlacements, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& i) { return std::string(i.param.name); });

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

// An answer left on the clipboard by an earlier program is no answer of this one: the clipboard is
// emptied before the program starts, so a program that answers nothing lets the installer go on.
TEST_F(HandshakeProcess, AnOldAnswerOnTheClipboardIsClearedBeforeTheProgramStarts) {
  const testkit::Bundle b = WithProgram("exit 0\n", false);
  sb.Write(sb.clipboard, "TarvelinAbort:old");
  testkit::RunOptions o;
  o.timeScale = kTimeScale;
  const testkit::RunResult r = Run(b, {kQuit}, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(IsSetUp(r)) << r.Describe();
  const int cleared = r.IndexOf("clipboard", [](const json& e) { return e.value("text", "x").empty(); });
  EXPECT_TRUE(cleared >= 0 && cleared < r.IndexOf("launch")) << r.Describe();
}

}  // namespace
}  // namespace installer_test
