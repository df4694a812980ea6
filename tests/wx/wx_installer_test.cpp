// The real installer with real windows: a sample bundle's main window on the screen (screenshot),
// driven by xdotool and by the robot.
#include <atomic>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "tests/common/HttpTestServer.h"
#include "tests/common/testkit.h"
#include "tests/wx/WxTestSupport.h"

namespace wx_test {
namespace {

using testkit::json;

class InstallerTest : public WxTest {
 protected:
  void SetUp() override {
    WxTest::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(testkit::InstallerPath()) || !fs::exists(testkit::MkbundlePath()))
      GTEST_SKIP() << "the installer or the bundle tool is not built";
    sandbox_ = std::make_unique<testkit::Sandbox>();
  }
  void TearDown() override {
    sandbox_.reset();
    WxTest::TearDown();
  }

  // The repository's sample product (tools/sample), its files named by absolute paths; `fields`
  // replace some of its configuration.
  testkit::Bundle SampleBundle(const json& fields = json::object(), const fs::path& out = {}) {
    const fs::path dir = WX_SAMPLE_DIR;
    std::ifstream in(dir / "sample.json");
    json d = json::parse(in, nullptr, false);
    if (d.is_discarded()) {
      ADD_FAILURE() << "cannot read " << (dir / "sample.json");
      return {};
    }
    d.erase("_about");
    for (const char* picture : {"fLogo", "fPicture", "fBackground"})
      if (d["fields"].contains(picture))
        d["fields"][picture]["ppm"] = (dir / d["fields"][picture]["ppm"].get<std::string>()).string();
    d["payload"] = (dir / d["payload"].get<std::string>()).string();
    for (const auto& [k, v] : fields.items()) d["fields"][k] = v;
    return testkit::MakeBundle(*sandbox_, d, out);
  }

  // Runs the installer with real windows on this display while `drive` acts on it from here.
  testkit::RunResult RunWhile(const testkit::Bundle& b, const std::vector<std::string>& robot,
                              const std::function<void()>& drive,
                              const std::map<std::string, std::string>& env = {}) {
    testkit::RunOptions options;
    options.env = env;
    options.ui = "wx";
    options.robot = robot;
    // Only a bound against a hang: a loaded machine may need long for the mouse and keys of a
    // whole installation, and the run must outlast every step's own wait.
    options.timeoutSeconds = 180;
    options.timeScale = 3;  // nothing here is about real time; the program run before has a second
    transcript_ = sandbox_->NewFile("transcript", "jsonl");
    options.transcript = transcript_;
    options.env["DISPLAY"] = std::getenv("DISPLAY");
    if (const char* auth = std::getenv("XAUTHORITY")) options.env["XAUTHORITY"] = auth;
    if (robot.empty()) options.env["TARVSTUB_ROBOT"] = "";  // a person (xdotool) answers
    // A drive that failed leaves the installer waiting for a person: it is ended then, so that the
    // test reports at once.
    std::atomic<bool> abandon{false};
    options.abandon = &abandon;
    testkit::RunResult result;
    std::thread run([&] { result = testkit::RunInstaller(*sandbox_, b.executable, options); });
    const int failedBefore = FailedParts();
    drive();
    if (FailedParts() > failedBefore) abandon = true;
    run.join();
    return result;
  }

  static int FailedParts() {
    const ::testing::TestResult* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < r->total_part_count(); ++i) failed += r->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
  }

  // The X window of the installer's window of this class and title, once the installer waits for the
  // user in it (its transcript says so): then it takes clicks and keys. Empty when that does not come
  // within the run's own time limit.
  std::string FindWindow(const std::string& className, const std::string& title) {
    const bool waiting = PumpUntil(
        [&] {
          std::istringstream lines(ReadFile(transcript_));
          for (std::string line; std::getline(lines, line);)
            if (line.find("\"event\":\"window\"") != std::string::npos &&
                line.find("\"class\":\"" + className + "\"") != std::string::npos)
              return true;
          return false;
        },
        60);
    if (!waiting) {
      ADD_FAILURE() << className << " never waited for the user:\n" << ReadFile(transcript_);
      return {};
    }
    const fs::path found = Scratch() / "found.txt";
    const std::vector<std::string> ids =
        SearchWindows({"--onlyvisible", "--name", "^" + title + "$"}, found, true);
    if (ids.empty()) {
      ADD_FAILURE() << className << " \"" << title
                    << "\" waited for the user but was not found on the screen;"
                    << " the last search said:\n"
                    << ReadFile(found) << "\nthe transcript:\n"
                    << ReadFile(transcript_);
      return {};
    }
    return ids.front();
  }

  // Presses a key in a window of the toolkit's own (a message box, the folder chooser), found by its
  // title; answers xdotool's status, -1 when no such window came.
  int PressInWindowTitled(const std::string& title, const std::string& key) {
    const fs::path found = Scratch() / "found.txt";
    const std::vector<std::string> ids =
        SearchWindows({"--onlyvisible", "--name", "^" + title + "$"}, found, true);
    if (ids.empty()) {
      ADD_FAILURE() << "no window titled \"" << title << "\":\n" << ReadFile(found);
      return -1;
    }
    if (RunPumping({"xdotool", "windowfocus", "--sync", ids.front()}) != 0) return -1;
    return RunPumping({"xdotool", "key", "--clearmodifiers", key});
  }

  std::unique_ptr<testkit::Sandbox> sandbox_;
  fs::path transcript_;  // of the run in progress
};

TEST_F(InstallerTest, MainWindowOfTheSampleOnTheScreenAndItsQuitButton) {
  const testkit::Bundle b = SampleBundle();
  ASSERT_FALSE(b.executable.empty());
  const wxPoint offset = ContentOffset();  // the menu bar above the content area
  const wxRect link(20, 104, 356, 20);
  wxImage shot;
  int clicked = -1;
  const testkit::RunResult r = RunWhile(b, {}, [&] {
    const std::string id = FindWindow("TarvStubWindow", "Install Sample Product");
    if (id.empty()) return;
    // Shot again until the window has painted its link (the picture is the test's own: a loaded
    // machine may take a while to paint).
    PumpUntil(
        [&] {
          shot = ScreenshotOf(std::stoul(id), kShots / "installer-main-window.png");
          return shot.IsOk() && shot.GetHeight() >= offset.y + 238 &&
                 HasBlue(shot.GetSubImage(wxRect(offset, wxSize(396, 238))), link);
        },
        60);
    // Quit, 204,198 80 x 20 in the content area.
    clicked = RunPumping({"xdotool", "mousemove", "--window", id, "--sync", std::to_string(offset.x + 244),
                          std::to_string(offset.y + 208), "click", "1"});
  });
  EXPECT_EQ(clicked, 0);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_FALSE(fs::exists(sandbox_->applications / "Sample Product")) << "Quit installs nothing";
  ASSERT_TRUE(shot.IsOk());
  // The designed 396 x 238 content area below the menu bar (96 dpi under Xvfb).
  ASSERT_GE(shot.GetHeight(), offset.y + 238);
  EXPECT_EQ(shot.GetWidth(), 396 + 2 * offset.x);
  const wxImage content = shot.GetSubImage(wxRect(offset, wxSize(396, 238)));
  const fw::Color white{255, 255, 255};
  EXPECT_EQ(At(content, 390, 150), white) << "white background";
  EXPECT_EQ(At(content, 200, 170), white);
  EXPECT_TRUE(HasBlue(content, link)) << "blue link text";
  EXPECT_TRUE(HasDark(content, wxRect(20, 226, 356, 12))) << "the copyright line";
}

TEST_F(InstallerTest, ReturnAndEscapeInTheAgreementWindowsAndTheSamplesRobot) {
  const testkit::Bundle plain = SampleBundle();
  ASSERT_FALSE(plain.executable.empty());
  // The sample's own robot script on the real windows: Install, then I Agree.
  std::vector<std::string> robot;
  std::ifstream script(fs::path(WX_SAMPLE_DIR) / "robot.txt");
  for (std::string line; std::getline(script, line);) robot.push_back(line);
  const testkit::RunResult byRobot = RunWhile(plain, robot, [] {});
  EXPECT_EQ(byRobot.exitCode, 0) << byRobot.Describe();
  EXPECT_NE(byRobot.LastWindow("LicenseAgreementWindow"), nullptr) << byRobot.Describe();
  EXPECT_TRUE(fs::exists(sandbox_->applications / "Sample Product")) << byRobot.Describe();
  fs::remove_all(sandbox_->applications / "Sample Product");

  // The plain agreement: Return presses I Agree (the default button) and the product is installed.
  const wxPoint offset = ContentOffset();
  auto installThen = [&](const std::string& className, const std::string& title, const std::string& key) {
    const std::string id = FindWindow("TarvStubWindow", "Install Sample Product");
    if (id.empty()) return -1;
    // Install, 296,198 80 x 20.
    RunPumping({"xdotool", "mousemove", "--window", id, "--sync", std::to_string(offset.x + 336),
                std::to_string(offset.y + 208), "click", "1"});
    const std::string dialog = FindWindow(className, title);
    if (dialog.empty()) return -2;
    if (RunPumping({"xdotool", "windowfocus", "--sync", dialog}) != 0) return -3;
    return RunPumping({"xdotool", "key", "--clearmodifiers", key});
  };
  int pressed = -1;
  const testkit::RunResult agreed = RunWhile(
      plain, {}, [&] { pressed = installThen("LicenseAgreementWindow", "License Agreement", "Return"); });
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(agreed.exitCode, 0) << agreed.Describe();
  EXPECT_TRUE(fs::exists(sandbox_->applications / "Sample Product")) << agreed.Describe();
  EXPECT_NE(agreed.LastWindow("LicenseAgreementWindow"), nullptr);

  // The HTML agreement: Escape presses Quit (the cancel button) and nothing is installed.
  fs::remove_all(sandbox_->applications / "Sample Product");
  const testkit::Bundle html =
      SampleBundle({{"fAgreement", "<HTML><body><h2>Licence</h2><p>Terms.</p></body></HTML>"}});
  const testkit::RunResult declined =
      RunWhile(html, {}, [&] { pressed = installThen("TMessageHTMLDlg", "License Agreement", "Escape"); });
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(declined.exitCode, 0) << declined.Describe();
  EXPECT_NE(declined.LastWindow("TMessageHTMLDlg"), nullptr) << declined.Describe();
  EXPECT_FALSE(fs::exists(sandbox_->applications / "Sample Product"));
}

TEST_F(InstallerTest, ControlQAndTheRobotOnTheRealWindows) {
  const testkit::Bundle b = SampleBundle();
  ASSERT_FALSE(b.executable.empty());
  int pressed = -1;
  const testkit::RunResult byKey = RunWhile(b, {}, [&] {
    const std::string id = FindWindow("TarvStubWindow", "Install Sample Product");
    if (id.empty()) return;
    if (RunPumping({"xdotool", "windowfocus", "--sync", id}) == 0)
      pressed = RunPumping({"xdotool", "key", "--clearmodifiers", "ctrl+q"});
  });
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(byKey.exitCode, 0) << byKey.Describe();

  // The same window answered by the robot: the whole-installer tests run on either backend.
  const testkit::RunResult byRobot = RunWhile(b, {"TarvStubWindow: menu FileQuit"}, [] {});
  EXPECT_EQ(byRobot.exitCode, 0) << byRobot.Describe();
  const json* w = byRobot.LastWindow("TarvStubWindow");
  ASSERT_NE(w, nullptr) << byRobot.Describe();
  EXPECT_EQ(w->value("title", ""), "Install Sample Product");
  EXPECT_EQ(byRobot.All("robot").size(), 1u);
}

TEST_F(InstallerTest, AMessageBoxCarriesTheBundlesNameAndTheToolkitHasNothingToComplainOf) {
  // No system version is given to this host: the minimum version check fails with a message box.
  const testkit::Bundle b = SampleBundle({{"fMinOS", "MacOS11.3"}});
  ASSERT_FALSE(b.executable.empty());
  int pressed = -1;
  const testkit::RunResult r = RunWhile(b, {}, [&] {
    pressed = PressInWindowTitled("Sample Product Installer", "Return");  // the bundle's name
  });
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"Mac OS X 11.3 or later is required."}) << r.Describe();
  // Neither widgets squeezed below what they need nor settings that cannot be stored.
  EXPECT_EQ(r.err.find("Gtk-CRITICAL"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("dconf"), std::string::npos) << r.err;
}

TEST_F(InstallerTest, TheFolderChooserCancelledWithEscapeLeavesNoComplaintAboutSettings) {
  // Without a session bus (as here) the chooser's settings cannot reach dconf.
  const testkit::Bundle b = SampleBundle({{"fApplicationFolder", false}, {"fAgreement", ""}});
  ASSERT_FALSE(b.executable.empty());
  const wxPoint offset = ContentOffset();
  int pressed = -1;
  const testkit::RunResult r = RunWhile(b, {}, [&] {
    const std::string id = FindWindow("TarvStubWindow", "Install Sample Product");
    if (id.empty()) return;
    // Install, 296,198 80 x 20.
    RunPumping({"xdotool", "mousemove", "--window", id, "--sync", std::to_string(offset.x + 336),
                std::to_string(offset.y + 208), "click", "1"});
    pressed = PressInWindowTitled("Select a directory", "Escape");
  });
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_FALSE(fs::exists(sandbox_->applications / "Sample Product"));
  EXPECT_EQ(r.err.find("dconf"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Gtk-CRITICAL"), std::string::npos) << r.err;
}

TEST_F(InstallerTest, ChoicesLongerThanTheirButtonsAreShownWithoutTheToolkitComplaining) {
  // Captions wider than the designed 300 pixels, drawn on the screen before the robot answers.
  const testkit::Bundle b = SampleBundle(
      {{"fAgreement", ""},
       {"fInstallChoices",
        "Complete installation with the documentation and the example projects,a.zip,A|"
        "Minimal installation without the documentation or any of the examples,b.zip,B"},
       {"fInstallOptions", "Additional language packs for every language the product supports,c.zip,C"}});
  ASSERT_FALSE(b.executable.empty());
  const std::vector<std::string> robot = {"TarvStubWindow: press InstallBtn", "TChoiceDlg: press ContinueBtn",
                                          "TOptionsDlg: press QuitBtn"};
  const testkit::RunResult r = RunWhile(b, robot, [] {});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.LastWindow("TOptionsDlg"), nullptr) << r.Describe();
  EXPECT_EQ(r.err.find("Gtk-CRITICAL"), std::string::npos) << r.err;
}

// The choice window on the screen, drawn and waiting for a person, at the desktop's text scalings:
// a caption over two lines and one cut after two lines leave the toolkit nothing to complain of.
TEST_F(InstallerTest, ChoiceCaptionsOverTwoLinesOnTheScreenAtEveryFont) {
  const testkit::Bundle b = SampleBundle(
      {{"fAgreement", ""},
       {"fInstallChoices",
        "Complete installation with the documentation and the example projects,a.zip,A|"
        "Complete installation with the documentation and the example projects for every platform "
        "supported today and tomorrow,b.zip,B|Lite,c.zip,C"}});
  ASSERT_FALSE(b.executable.empty());
  const wxPoint offset = ContentOffset();
  for (const char* scale : {"", "0.8", "1.25", "1.5"}) {
    SCOPED_TRACE(std::string("GDK_DPI_SCALE=") + scale);
    std::map<std::string, std::string> env;
    if (*scale) env["GDK_DPI_SCALE"] = scale;
    int pressed = -1;
    wxImage shot;
    const testkit::RunResult r = RunWhile(
        b, {},
        [&] {
          const std::string id = FindWindow("TarvStubWindow", "Install Sample Product");
          if (id.empty()) return;
          // Install, 296,198 80 x 20.
          RunPumping({"xdotool", "mousemove", "--window", id, "--sync", std::to_string(offset.x + 336),
                      std::to_string(offset.y + 208), "click", "1"});
          const std::string choice = FindWindow("TChoiceDlg", "Pick One Choice");
          if (choice.empty()) return;
          // Drawn: the toolkit has laid its widgets out.
          PumpUntil([&] {
            shot = ScreenshotOf(std::stoul(choice), kShots / "installer-long-choices.png");
            return shot.IsOk() && HasDark(shot, wxRect(shot.GetSize()));
          });
          pressed = PressInWindowTitled("Pick One Choice", "ctrl+q");
        },
        env);
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(shot.IsOk());
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.LastWindow("TChoiceDlg"), nullptr) << r.Describe();
    EXPECT_EQ(r.err.find("Gtk-CRITICAL"), std::string::npos) << r.err;
  }
}

TEST_F(InstallerTest, ProgramRunBeforeInstallationAnswersThroughTheDisplaysClipboardWithXclip) {
  // The program run before installation is xclip itself, writing the display's clipboard from its
  // own process; the installer reads the answer there, shows its message and sets its window up.
  const fs::path program =
      sandbox_->Write(sandbox_->dir / "programs" / "before.sh",
                      "#!/bin/sh\nprintf '%s' 'TarvelinDone:Ready' | xclip -selection clipboard\n", true);
  const testkit::Bundle b =
      SampleBundle({{"fExecuteBeforeName", "before.sh"}, {"fWindowTitle", "Product Setup"}});
  ASSERT_FALSE(b.executable.empty());
  fs::copy_file(program, b.resources / "before.sh");
  const testkit::RunResult r = RunWhile(b, {"MsgBox: ok", "TarvStubWindow: press QuitBtn"}, [] {});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"Ready"}) << r.Describe();
  const json* w = r.LastWindow("TarvStubWindow");
  ASSERT_NE(w, nullptr) << r.Describe();
  EXPECT_EQ(w->value("title", ""), "Product Setup");
}

}  // namespace
}  // namespace wx_test

namespace wx_test {
namespace {

TEST_F(InstallerTest, ChoiceAndOptionsByMouseAndReturnThenADownloadWithoutAVisibleWaitWindow) {
  testkit::Sandbox& sb = *sandbox_;
  // A zip with one file at its top level, made with the build's ditto.
  auto zip = [&](const std::string& name, const std::string& file, const std::string& content) {
    const fs::path folder = sb.dir / "archives" / name;
    sb.Write(folder / file, content);
    const fs::path out = sb.dir / "zips" / (name + ".zip");
    fs::create_directories(out.parent_path());
    const testkit::RunResult r =
        testkit::RunCommand(sb, {testkit::DittoPath().string(), "-ck", folder.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    return out;
  };
  const fs::path site = sb.dir / "site";
  fs::create_directories(site);
  fs::copy_file(zip("two", "two.bin", testkit::RandomBytes(20000, 2)), site / "two.zip");
  const fs::path log = sb.dir / "server.log";
  http_test::TestServer server(site, {}, {}, log);
  ASSERT_TRUE(server.Ok());
  sb.Write(sb.dir / "payload" / "Product" / "readme.txt", "the product\n");
  const json description = {{"name", "Product Installer"},
                            {"payload", (sb.dir / "payload" / "Product").string()},
                            {"resources",
                             {{"a.zip", zip("a", "A.txt", "a").string()},
                              {"b.zip", zip("b", "B.txt", "b").string()},
                              {"one.zip", zip("one", "one.txt", "1").string()},
                              {"three.zip", zip("three", "three.txt", "3").string()}}},
                            {"fields",
                             {{"fWindowTitle", "Choice Test"},
                              {"fTargetFolder", "Product"},
                              {"fApplicationFolder", true},
                              {"fInstallChoices", "Alpha,a.zip,Alpha,The first|Beta,b.zip,Beta,The second"},
                              {"fInstallOptions", "One,one.zip,One|Two," + server.Url("/slow/two.zip") +
                                                      ",Two|Three,three.zip,Three"}}}};
  const testkit::Bundle b = testkit::MakeBundle(sb, description);
  ASSERT_FALSE(b.executable.empty());

  const wxPoint offset = ContentOffset();
  auto click = [&](const std::string& window, int x, int y) {
    return RunPumping({"xdotool", "mousemove", "--window", window, "--sync", std::to_string(offset.x + x),
                       std::to_string(offset.y + y), "click", "1"});
  };
  auto pressReturn = [&](const std::string& window) {
    if (RunPumping({"xdotool", "windowfocus", "--sync", window}) != 0) return -1;
    return RunPumping({"xdotool", "key", "--clearmodifiers", "Return"});
  };
  std::vector<int> steps;
  std::vector<std::string> visibleDuringDownload;
  const testkit::RunResult r = RunWhile(b, {}, [&] {
    const std::string main = FindWindow("TarvStubWindow", "Choice Test");
    if (main.empty()) return;
    steps.push_back(click(main, 336, 208));  // Install
    const std::string choice = FindWindow("TChoiceDlg", "Pick One Choice");
    if (choice.empty()) return;
    steps.push_back(click(choice, 60, 14 + 32 + 10));  // the second radio button: Beta
    steps.push_back(pressReturn(choice));              // Continue
    const std::string options = FindWindow("TOptionsDlg", "Select Options");
    if (options.empty()) return;
    // Each click elsewhere than the one before: a pointer that need not move keeps xdotool waiting.
    steps.push_back(click(options, 30, 14 + 10));       // One
    steps.push_back(click(options, 30, 14 + 64 + 10));  // Three...
    steps.push_back(click(options, 30, 14 + 32 + 10));  // Two
    steps.push_back(click(options, 40, 14 + 64 + 10));  // ...and Three off again
    steps.push_back(pressReturn(options));              // Continue
    // While the server holds its answer back, the installer waits in its wait window: every
    // window of the installer on the screen is the main window.
    if (!PumpUntil([&] { return ReadFile(log).find("GET /slow/two.zip") != std::string::npos; }, 30)) return;
    for (const std::string& id :
         SearchWindows({"--onlyvisible", "--classname", "tarvstub"}, Scratch() / "visible.txt")) {
      const fs::path name = Scratch() / "name.txt";
      // A window that has gone since the search is no longer on the screen.
      if (RunPumping({"xdotool", "getwindowname", id}, name) != 0) continue;
      std::string title = ReadFile(name);
      while (!title.empty() && title.back() == '\n') title.pop_back();
      visibleDuringDownload.push_back(title);
    }
  });
  EXPECT_EQ(steps, std::vector<int>(8, 0));
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(visibleDuringDownload, std::vector<std::string>{"Choice Test"});

  const fs::path target = sb.applications / "Product";
  EXPECT_TRUE(fs::exists(target / "Beta" / "B.txt")) << r.Describe();
  EXPECT_FALSE(fs::exists(target / "Alpha"));
  EXPECT_TRUE(fs::exists(target / "One" / "one.txt"));
  EXPECT_EQ(ReadFile(target / "Two" / "two.bin"), testkit::RandomBytes(20000, 2));
  EXPECT_FALSE(fs::exists(target / "Three"));
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  // The wait window was shown modally, at no size.
  const json* wait = r.LastWindow("THttpProgress");
  ASSERT_NE(wait, nullptr) << r.Describe();
  EXPECT_EQ(wait->value("width", -1), 0);
  EXPECT_EQ(wait->value("height", -1), 0);
  const json* choiceDlg = r.LastWindow("TChoiceDlg");
  ASSERT_NE(choiceDlg, nullptr);
  EXPECT_EQ(choiceDlg->value("height", 0), 118);  // two entries: buttons at 78
}

// Quit while a download is waited for, by each road a person has with real windows: the wait
// window nobody sees keeps none of them from the application. The run ends there: no "Setup file
// download failed.", no further option, no release notes, no completion page, exit 0.
struct QuitRoad {
  const char* name;
  enum class Way { Keys, CloseRequest, QuitButton } way;
  std::vector<std::string> keys;  // for Keys, as xdotool names them
};

std::ostream& operator<<(std::ostream& o, const QuitRoad& r) {
  return o << r.name;
}

class QuitDuringADownload : public InstallerTest, public testing::WithParamInterface<QuitRoad> {};

TEST_P(QuitDuringADownload, EndsTheRunThere) {
  const QuitRoad& road = GetParam();
  testkit::Sandbox& sb = *sandbox_;
  const fs::path site = sb.dir / "site";
  fs::create_directories(site);
  const fs::path log = sb.dir / "server.log";
  http_test::TestServer server(site, {}, {}, log);
  ASSERT_TRUE(server.Ok());
  sb.Write(sb.dir / "later" / "later.txt", "later");
  const fs::path later = sb.dir / "later.zip";
  const testkit::RunResult zipped = testkit::RunCommand(
      sb, {testkit::DittoPath().string(), "-ck", (sb.dir / "later").string(), later.string()});
  ASSERT_EQ(zipped.exitCode, 0) << zipped.Describe();
  sb.Write(sb.dir / "payload" / "Product" / "readme.txt", "the product\n");
  const json description = {
      {"name", "Product Installer"},
      {"payload", (sb.dir / "payload" / "Product").string()},
      {"resources", {{"later.zip", later.string()}}},
      {"fields",
       {{"fWindowTitle", "Quit Test"},
        {"fTargetFolder", "Product"},
        {"fApplicationFolder", true},
        {"fInstallOptions", "Slow," + server.Url("/trickle/slow.zip") + ",Slow|Later,later.zip,Later"},
        {"fPostInstallNotes", "Thanks."},
        {"fCompletionURL", "https://example.com/done"}}}};
  const testkit::Bundle b = testkit::MakeBundle(sb, description);
  ASSERT_FALSE(b.executable.empty());

  const wxPoint offset = ContentOffset();
  int acted = -1;
  // The robot answers up to the download; a person's keys, clicks and the window manager then
  // meet the wait. Should they not reach it, the download runs into its time-out and the robot has
  // no answer for the message that follows.
  const testkit::RunResult r = RunWhile(
      b,
      {"TarvStubWindow: press InstallBtn",
       "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), press ContinueBtn"},
      [&] {
        const std::string main = FindWindow("TarvStubWindow", "Quit Test");
        if (main.empty()) return;
        // The wait has begun (its window is in the transcript) and the server has the request.
        const bool waiting = PumpUntil(
            [&] {
              return ReadFile(transcript_).find("\"class\":\"THttpProgress\"") != std::string::npos &&
                     ReadFile(log).find("GET /trickle/slow.zip") != std::string::npos;
            },
            60);
        if (!waiting) {
          ADD_FAILURE() << "the download never began:\n" << ReadFile(transcript_);
          return;
        }
        switch (road.way) {
          case QuitRoad::Way::Keys:
            if (RunPumping({"xdotool", "windowfocus", "--sync", main}) == 0) {
              std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
              argv.insert(argv.end(), road.keys.begin(), road.keys.end());
              acted = RunPumping(argv);
            }
            break;
          case QuitRoad::Way::CloseRequest:
            acted = SendCloseRequestTo(std::stoul(main)) ? 0 : -1;
            break;
          case QuitRoad::Way::QuitButton:
            // Quit, 204,198 80 x 20 in the content area.
            acted =
                RunPumping({"xdotool", "mousemove", "--window", main, "--sync",
                            std::to_string(offset.x + 244), std::to_string(offset.y + 208), "click", "1"});
            break;
        }
      });
  EXPECT_EQ(acted, 0);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  // Nothing more shown or opened: no message, no release notes, no completion page.
  EXPECT_EQ(r.Messages(), std::vector<std::string>{}) << r.Describe();
  EXPECT_EQ(r.LastWindow("LicenseAgreementWindow"), nullptr) << r.Describe();
  EXPECT_EQ(r.All("url").size(), 0u) << r.Describe();
  if (road.way == QuitRoad::Way::CloseRequest) {
    const json* close = r.Last("close");
    ASSERT_NE(close, nullptr) << r.Describe();
    EXPECT_EQ(close->value("pressed", ""), "QuitBtn");
  }
  const fs::path target = sb.applications / "Product";
  EXPECT_TRUE(fs::exists(target / "readme.txt")) << r.Describe();
  EXPECT_FALSE(fs::exists(target / "Slow"));
  EXPECT_FALSE(fs::exists(target / "slow.zip"));
  EXPECT_FALSE(fs::exists(target / "Later"));
}

INSTANTIATE_TEST_SUITE_P(Roads, QuitDuringADownload,
                         testing::Values(QuitRoad{"ControlQ", QuitRoad::Way::Keys, {"ctrl+q"}},
                                         // File > Quit through the menu's access keys.
                                         QuitRoad{"FileMenu", QuitRoad::Way::Keys, {"alt+f", "q"}},
                                         QuitRoad{"CloseRequest", QuitRoad::Way::CloseRequest, {}},
                                         QuitRoad{"QuitButton", QuitRoad::Way::QuitButton, {}}),
                         [](const testing::TestParamInfo<QuitRoad>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the screen as the X server has it

// A window of another process as the X server shows it: its title, the title of the window it
// belongs to (WM_TRANSIENT_FOR; empty: none) and whether it is of the dialog type.
struct Seen {
  std::string title;
  std::string transientFor;
  bool dialog = false;
  bool operator==(const Seen& o) const {
    return title == o.title && transientFor == o.transientFor && dialog == o.dialog;
  }
  bool operator<(const Seen& o) const {
    return std::tie(title, transientFor, dialog) < std::tie(o.title, o.transientFor, o.dialog);
  }
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << "\"" << s.title << "\" (" << (s.dialog ? "dialog" : "normal")
           << (s.transientFor.empty() ? "" : ", for \"" + s.transientFor + "\"") << ")";
}

// What the screen shows: the viewable top-level windows of other processes, and where each is.
struct Screen {
  std::vector<Seen> windows;  // sorted
  std::map<std::string, wxRect> where;
  wxSize size;
};

#ifdef WX_TEST_X11
}  // namespace
}  // namespace wx_test
#include <X11/Xatom.h>
#include <X11/Xutil.h>
namespace wx_test {
namespace {

// The property's items (of the given format: 8 or 32 bits), empty when it is not there.
template <class Item>
std::vector<Item> XProperty(Display* d, ::Window w, const char* name, Atom type, long length) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Item> items;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, length, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && format == int(sizeof(Item) == 1 ? 8 : 32))
    items.assign(reinterpret_cast<const Item*>(data), reinterpret_cast<const Item*>(data) + count);
  if (data) XFree(data);
  return items;
}

std::string XTitle(Display* d, ::Window w) {
  const std::vector<char> name =
      XProperty<char>(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), 1024);
  std::string title(name.begin(), name.end());
  if (title.empty()) {
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) title = plain;
    if (plain) XFree(plain);
  }
  return title;
}

bool XIsDialog(Display* d, ::Window w) {
  const std::vector<Atom> types = XProperty<Atom>(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
  return std::count(types.begin(), types.end(), XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)) > 0;
}

long XPid(Display* d, ::Window w) {
  const std::vector<long> pid = XProperty<long>(d, w, "_NET_WM_PID", XA_CARDINAL, 1);
  return pid.size() == 1 ? pid.front() : 0;
}
#endif

// Reads the screen from the X server. Windows that go away meanwhile are simply not there.
Screen ReadScreen() {
  Screen screen;
#ifdef WX_TEST_X11
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return screen;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk);
  gdk_x11_display_error_trap_push(gdk);
  const ::Window root = DefaultRootWindow(d);
  screen.size = wxSize(DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &rootReturn, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.override_redirect)
        continue;
      const long pid = XPid(d, children[i]);
      if (pid == 0 || pid == long(getpid())) continue;  // ours (the test's) or nobody's
      Seen seen{XTitle(d, children[i]), "", XIsDialog(d, children[i])};
      ::Window owner = 0;
      if (XGetTransientForHint(d, children[i], &owner) && owner) {
        seen.transientFor = XTitle(d, owner);
        if (seen.transientFor.empty()) seen.transientFor = "?";
      }
      screen.where[seen.title] = wxRect(a.x, a.y, a.width, a.height);
      screen.windows.push_back(seen);
    }
  }
  if (children) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  std::sort(screen.windows.begin(), screen.windows.end());
#endif
  return screen;
}

// One moment of a road: once a window of this title is on the screen, the screen must show exactly
// these windows; then the key answers it.
struct ScreenStep {
  std::string title;
  std::vector<Seen> expected;
  std::string key;  // pressed in the window; empty: a click at `click`
  wxPoint click{};  // in the content area
};

enum class Place { Plain, Downloads, SplitCopy };

struct ScreenRoad {
  const char* name;
  json fields;
  Place place = Place::Plain;
  std::function<void(const testkit::Bundle&, testkit::Sandbox&)> prepare;
  std::vector<ScreenStep> steps;
};
std::ostream& operator<<(std::ostream& o, const ScreenRoad& r) {
  return o << r.name;
}

const char* kBox = "Sample Product Installer";  // the bundle's name titles the message boxes
const char* kMain = "Install Sample Product";
const Seen kLoneBox{kBox, "", true};
const Seen kMainWindow{kMain, "", false};
Seen DialogOf(const std::string& title, const std::string& opener = kMain) {
  return {title, opener, true};
}

// The start-up refusals show their message alone; the installer's own modal windows belong to the
// window that opened them.
const ScreenRoad kScreenRoads[] = {
    {"DownloadsRefusal", json::object(), Place::Downloads, {}, {{kBox, {kLoneBox}, "Return"}}},
    {"MinimumSystem", {{"fMinOS", "MacOS11.3"}}, Place::Plain, {}, {{kBox, {kLoneBox}, "Return"}}},
    {"ConfigurationUnreadable",
     json::object(),
     Place::Plain,
     [](const testkit::Bundle& b, testkit::Sandbox&) { fs::remove(b.resources / "Data"); },
     {{kBox, {kLoneBox}, "Return"}}},
    {"SplitCopyThatFails",
     {{"fAgreement", ""}},
     Place::SplitCopy,
     [](const testkit::Bundle& b, testkit::Sandbox& sb) {
       // A payload that restores to no archive: the hidden copy's installation fails.
       sb.Write(b.resources / "Data2", std::string(4096, 'x'));
     },
     {{kBox, {kLoneBox}, "Return"}}},
    {"AgreementChoiceOptionsAndTheReplaceQuestion",
     {{"fInstallChoices", "Lite,a.zip,Lite|Full,b.zip,Full"}, {"fInstallOptions", "Examples,c.zip,Examples"}},
     Place::Plain,
     [](const testkit::Bundle&, testkit::Sandbox& sb) {
       sb.Write(sb.applications / "Sample Product" / "old.txt", "previous installation");
     },
     {{kMain, {kMainWindow}, "Return"},
      {"License Agreement", {kMainWindow, DialogOf("License Agreement")}, "Return"},
      {"Pick One Choice", {kMainWindow, DialogOf("Pick One Choice")}, "Return"},
      {"Select Options", {kMainWindow, DialogOf("Select Options")}, "Return"},
      // Cancel (260,115 80 x 20): the question answers no key but Return.
      {"Confirmation", {kMainWindow, DialogOf("Confirmation")}, "", {300, 125}}}},
    {"HtmlAgreement",
     {{"fAgreement", "<HTML><body><h2>Licence</h2><p>Terms.</p></body></HTML>"}},
     Place::Plain,
     {},
     {{kMain, {kMainWindow}, "Return"},
      {"License Agreement", {kMainWindow, DialogOf("License Agreement")}, "Escape"}}},
};

class ScreenTest : public InstallerTest, public testing::WithParamInterface<ScreenRoad> {};

TEST_P(ScreenTest, ShowsTheModelsWindowsAtEachStep) {
#ifndef WX_TEST_X11
  GTEST_SKIP() << "the screen is read through Xlib";
#endif
  const ScreenRoad& road = GetParam();
  fs::path out;
  if (road.place == Place::Downloads)
    out = sandbox_->TemporaryFolder(true) / "AppTranslocation" / "ABCD" / "d";
  if (road.place == Place::SplitCopy) out = sandbox_->TemporaryFolder(true) / "4711";
  const testkit::Bundle b = SampleBundle(road.fields, out);
  ASSERT_FALSE(b.executable.empty());
  if (road.place == Place::SplitCopy) sandbox_->Write(out / ".tarvstub-split-copy", "");
  if (road.prepare) road.prepare(b, *sandbox_);

  const wxPoint offset = ContentOffset();  // the menu bar above the content area
  const testkit::RunResult r = RunWhile(b, {}, [&] {
    for (const ScreenStep& step : road.steps) {
      Screen screen;
      const bool there = PumpUntil(
          [&] {
            screen = ReadScreen();
            return std::any_of(screen.windows.begin(), screen.windows.end(),
                               [&](const Seen& s) { return s.title == step.title; });
          },
          60);
      if (!there) {
        ADD_FAILURE() << "\"" << step.title << "\" never came on the screen:\n" << ReadFile(transcript_);
        return;
      }
      // Whatever is still to come with it (a window behind, mapped late) has had its turn.
      Settle();
      screen = ReadScreen();
      std::vector<Seen> expected = step.expected;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(testing::PrintToString(screen.windows), testing::PrintToString(expected))
          << "at \"" << step.title << "\"";
      for (const Seen& s : screen.windows) {
        if (!s.dialog || !s.transientFor.empty()) continue;
        // A box that belongs to no window stands in the middle of the screen.
        const wxRect at = screen.where[s.title];
        EXPECT_NEAR(at.x + at.width / 2, screen.size.x / 2, 2) << s;
        EXPECT_NEAR(at.y + at.height / 2, screen.size.y / 2, 2) << s;
      }
      const std::vector<std::string> ids =
          SearchWindows({"--onlyvisible", "--name", "^" + step.title + "$"}, Scratch() / "found.txt", true);
      if (ids.empty()) {
        ADD_FAILURE() << "\"" << step.title << "\" cannot be found by its title";
        return;
      }
      const std::string id = ids.front();
      const wxPoint at = offset + step.click;
      std::vector<std::string> act = {"xdotool", "key", "--clearmodifiers", step.key};
      if (step.key.empty())
        act = {"xdotool", "mousemove", "--window", id, "--sync", std::to_string(at.x), std::to_string(at.y),
               "click",   "1"};
      if (RunPumping({"xdotool", "windowfocus", "--sync", id}) != 0 || RunPumping(act) != 0) {
        ADD_FAILURE() << "cannot answer \"" << step.title << "\"";
        return;
      }
      // The next step looks once the window answered has left the screen, or the next one is there.
      const size_t next = size_t(&step - road.steps.data()) + 1;
      if (next == road.steps.size()) return;
      PumpUntil(
          [&] {
            const Screen now = ReadScreen();
            auto shows = [&](const std::string& title) {
              return std::any_of(now.windows.begin(), now.windows.end(),
                                 [&](const Seen& s) { return s.title == title; });
            };
            return shows(road.steps[next].title) || !shows(step.title);
          },
          30);
    }
  });
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Roads, ScreenTest, testing::ValuesIn(kScreenRoads),
                         [](const testing::TestParamInfo<ScreenRoad>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace wx_test
