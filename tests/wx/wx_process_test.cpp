// Whole processes with real windows: a small application on the framework (and the installer,
// once it is built beside the tests) started with TARVSTUB_UI=wx and driven with xdotool.
#include <fcntl.h>

#include "tests/wx/WxTestSupport.h"

namespace wx_test {
namespace {

using ProcessTest = WxTest;

// One step of a drive: wait for the window titled `title`, then run each xdotool command with
// "%W" standing for that window. Separate commands, so that keys go through the X server's test
// extension like a keyboard's (xdotool sends chained keys to a window as synthetic events).
struct Step {
  std::string title;
  std::vector<std::vector<std::string>> commands;
};

// Starts the program with real windows, drives it through the steps and answers its exit code
// (-3 when a step failed); what xdotool said goes to `log`.
int RunDriven(const std::vector<std::string>& program, const std::vector<Step>& steps,
              const fs::path& transcript, const fs::path& log) {
  pid_t app = 0;
  {
    testkit::ScopedEnv env("TARVSTUB_UI", "wx");
    env.Set("TARVSTUB_TRANSCRIPT", transcript.string());
    app = Start(program);
  }
  if (app <= 0) return -2;
  bool ok = true;
  std::string said;
  for (const Step& step : steps) {
    const fs::path found = log.parent_path() / "found.txt";
    std::string id;
    if (ok) {
      const std::vector<std::string> ids =
          SearchWindows({"--onlyvisible", "--name", "^" + step.title + "$"}, found, true, 30);
      ok = !ids.empty();
      if (ok) id = ids.front();
    }
    said += "search " + step.title + ": " + id + "\n";
    for (auto command : step.commands) {
      if (!ok) break;
      for (auto& word : command)
        if (word == "%W") word = id;
      command.insert(command.begin(), {"timeout", "30", "xdotool"});
      ok = RunPumping(command, log) == 0;
      said += ReadFile(log);
    }
  }
  std::ofstream(log) << said;
  const int code = FinishPumping(app, 30);
  return ok ? code : -3;
}

std::vector<std::string> Demo(std::vector<std::string> args = {}) {
  args.insert(args.begin(), WX_DEMO_APP);
  return args;
}

TEST_F(ProcessTest, QuitButtonReturnAndEscapeInTheModalQuestionAndTheMenuQuit) {
  // The demo's main window is the installer's layout: Quit at 204,198 and Install at 296,198,
  // both 80 x 20; Install asks a modal question (exit 5 for OK, 6 for Cancel).
  const wxPoint offset = ContentOffset();
  auto click = [offset](int x, int y) {
    return std::vector<std::string>{
        "mousemove", "--window", "%W", "--sync", std::to_string(x + offset.x), std::to_string(y + offset.y),
        "click",     "1"};
  };
  const std::vector<std::string> focus = {"windowfocus", "--sync", "%W"};
  auto keys = [](std::vector<std::string> k) {
    k.insert(k.begin(), {"key", "--clearmodifiers"});
    return k;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
    int code;
  } cases[] = {
      {"Quit button", {{"Install", {click(244, 208)}}}, 0},
      {"Return on the main window, then Return in the question",
       {{"Install", {focus, keys({"Return"})}}, {"Confirmation", {focus, keys({"Return"})}}},
       5},
      {"Install clicked, then Escape in the question",
       {{"Install", {click(336, 208)}}, {"Confirmation", {focus, keys({"Escape"})}}},
       6},
      {"Control-Q", {{"Install", {focus, keys({"ctrl+q"})}}}, 0},
      {"File menu, Quit", {{"Install", {focus, keys({"alt+f"}), {"sleep", "0.5"}, keys({"q"})}}}, 0},
  };
  for (const auto& c : cases) {
    const fs::path transcript = Scratch() / "transcript.jsonl";
    const fs::path log = Scratch() / "xdotool.log";
    fs::remove(transcript);
    EXPECT_EQ(RunDriven(Demo(), c.steps, transcript, log), c.code) << c.what << "\n"
                                                                   << ReadFile(log) << ReadFile(transcript);
    const std::string written = ReadFile(transcript);
    EXPECT_NE(written.find("\"exit\""), std::string::npos) << c.what;
    // The window the user saw is described, as the robot's runs describe it.
    EXPECT_NE(written.find("\"class\":\"TarvStubWindow\""), std::string::npos) << c.what << "\n" << written;
  }
}

TEST_F(ProcessTest, ATextPutOnTheClipboardOutlivesTheProcess) {
  const std::string text = "/Volumes/Product/Installer.app/ " + std::to_string(getpid());
  Env().Set("TARVSTUB_UI", "wx");
  const int code = RunPumping(Demo({"--clipboard", text}));
  Env().Unset("TARVSTUB_UI");
  ASSERT_EQ(code, 0);
  const fs::path out = Scratch() / "xclip.out";
  ASSERT_EQ(RunPumping({"timeout", "10", "xclip", "-o", "-selection", "clipboard"}, out), 0);
  EXPECT_EQ(ReadFile(out), text);
  EXPECT_EQ(fw::Clipboard().Text(), text) << "and this process sees it too";
}

// With real windows a document or a folder goes to the desktop's opener: a stand-in xdg-open first
// on the search path records how many arguments it got and the first one. Names full of shell
// syntax show that the path is one argument and never a command line.
struct OpenCase {
  const char* name;
  const char* item;
  bool folder;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class DesktopOpenerTest : public WxTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(DesktopOpenerTest, ADocumentOrAFolderGoesToXdgOpenAsOneArgument) {
  const OpenCase& c = GetParam();
  const fs::path bin = Scratch() / "bin";
  const fs::path said = Scratch() / "said.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << said.string()
                                  << ".part'\nmv '" << said.string() << ".part' '" << said.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  Env().Set("PATH", bin.string() + ":" + oldPath);
  const fs::path transcript = Scratch() / "transcript.jsonl";
  Env().Set("TARVSTUB_TRANSCRIPT", transcript.string());
  fw::testing::Reset();

  const fs::path item = Scratch() / c.item;
  if (c.folder)
    fs::create_directories(item);
  else
    std::ofstream(item) << "text";
  fw::FolderItem::ForPath(item.string())->Launch(true);
  const bool ran = PumpUntil([&] { return fs::exists(said); }, 20);
  Env().Set("PATH", oldPath);
  Env().Unset("TARVSTUB_TRANSCRIPT");
  ASSERT_TRUE(ran) << "xdg-open never ran";
  EXPECT_EQ(ReadFile(said), "1\n" + item.string() + "\n");
  EXPECT_FALSE(fs::exists(Scratch() / "pwned"));

  std::string launch;
  std::ifstream lines(transcript);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"launch\"") != std::string::npos) launch = line;
  auto event = nlohmann::json::parse(launch);
  EXPECT_EQ(event["path"], item.string());
  EXPECT_EQ(event["kind"], c.folder ? "folder" : "document");
  EXPECT_EQ(event["opener"], (bin / "xdg-open").string());
  EXPECT_TRUE(event.contains("child"));
}

INSTANTIATE_TEST_SUITE_P(
    Items, DesktopOpenerTest,
    ::testing::Values(OpenCase{"Document", "Read Me; touch pwned $(touch pwned).txt", false},
                      OpenCase{"Folder", "My 'Folder' `touch pwned`", true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wx_test
