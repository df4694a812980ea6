// The help object in an application of its own (help_demo_app inside a bundle), with the stand-in
// viewer bundle in the runtime folder, on the test's session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ViewConst.h"
#include "tests/common/testkit.h"
#include "tests/help/HelpFixture.h"

namespace help_test {
namespace {

// Where MakeBundle puts the runtime folder: Tool.app/Contents/Data, apps/Data next to the bundle,
// or apps itself, the folder that holds Tool.app.
enum class DataPlace { InsideBundle, BesideBundle, AppFolder };

// Each case builds a bundle in its own sandbox, runs the demo program in it with robot lines
// through testkit::RunInstaller, and reads back the event lines that the viewer writes to Log().
class HelpProcess : public ::testing::Test {
 protected:
  // apps/Tool.app/Contents/MacOS/Tool, the runtime folder where asked, a viewer bundle whose
  // program is the stand-in viewer, and a help file.
  void MakeBundle(DataPlace place, bool withViewer = true, bool withHelp = true) {
    apps_ = sandbox_.dir / "apps";
    fs::path contents = apps_ / "Tool.app/Contents";
    fs::create_directories(contents / "MacOS");
    exe_ = contents / "MacOS/Tool";
    // The demo program becomes the bundle's executable, which Run starts.
    fs::copy_file(HELP_DEMO_PROGRAM, exe_, fs::copy_options::overwrite_existing);
    // For AppFolder, data_ is apps_ itself, so the viewer and the help file sit beside Tool.app.
    data_ = place == DataPlace::InsideBundle   ? contents / "Data"
            : place == DataPlace::BesideBundle ? apps_ / "Data"
                                               : apps_;
    fs::create_directories(data_);
    // Leaving out the viewer or the help file makes the run stop at its message, as HelpAbsent
    // checks.
    if (withViewer) {
      fs::create_directories(data_ / "Vorsk.app/Contents/MacOS");
      fs::copy_file(HELP_VIEWER_PROGRAM, data_ / "Vorsk.app/Contents/MacOS/Vorsk");
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any run.
    if (withHelp) std::ofstream(data_ / "Manual.help") << "help";
  }

  // The default arguments name the viewer, the help file and the start topic; a timeScale of 200
  // shortens the program's waits, unless a case passes 1 for real time.
  testkit::RunResult Run(const std::vector<std::string>& robot, double timeScale = 200,
                         std::vector<std::string> args = {"Vorsk", "Manual.help", "Start"}) {
    testkit::RunOptions options;
    options.robot = robot;
    options.args = std::move(args);
    options.timeScale = timeScale;
    // The run, and any viewer it launches, use the private bus that help_main started under
    // dbus-run-session.
    options.env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Events of a viewer the run launches are read back from Log().
    options.env["HELP_VIEWER_LOG"] = Log().string();
    testkit::RunResult run = testkit::RunInstaller(sandbox_, exe_, options);
    // Every launch the run reports goes to launched_, which ends those viewers when the case is
    // over.
    launched_.Add(run.All("launch"));
    return run;
  }

  fs::path Log() const { return sandbox_.dir / "viewer.jsonl"; }
  std::string Carbon(const fs::path& p) {
    // TARVSTUB_ROOT is set to the sandbox root before the conversion, and env_ puts the old value
    // back when the case ends.
    env_.Set("TARVSTUB_ROOT", sandbox_.root.string());
    return ViewConst::CocoaToCarbonPath(p.string());
  }
  // The "----" parameter of each TPID event in the viewer log, in arrival order: the colon path of
  // the help file, followed by "/" and the topic.
  std::vector<std::string> Documents() {
    std::vector<std::string> out;
    for (auto& e : EventsIn(Log()))
      if (e["id"] == "TPID") out.push_back(e["params"]["----"]);
    return out;
  }

  // Declared before sandbox_, so the environment is put back only after the sandbox is gone.
  testkit::ScopedEnv env_;
  testkit::Sandbox sandbox_;
  fs::path apps_, exe_, data_;
  // Declared last, so the viewers the runs launched end before anything else of the case.
  LaunchedPrograms launched_;
};

struct PlaceCase {
  DataPlace place;
  std::string relative;  // the runtime folder below the sandbox
};

std::ostream& operator<<(std::ostream& o, const PlaceCase& c) {
  return o << c.relative;
}

class HelpRuntimeFolder : public HelpProcess, public ::testing::WithParamInterface<PlaceCase> {};

// The program reports the runtime folder with a trailing slash and joins the viewer and help file
// names onto it. For BesideBundle that gives sandbox/apps/Data/ and sandbox/apps/Data/Vorsk.app.
TEST_P(HelpRuntimeFolder, FoundInOrBesideTheBundle) {
  MakeBundle(GetParam().place);
  // The robot only quits: the start-up records are what is checked, and no help is shown.
  auto run = Run({"HelpDemoWindow: press QuitBtn"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  const json* folder = run.First("runtime-folder");
  ASSERT_NE(folder, nullptr) << run.Describe();
  const std::string want = (sandbox_.dir / GetParam().relative).string() + "/";
  EXPECT_EQ((*folder)["path"], want);
  const json* init = run.First("help-topic");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ((*init)["viewer"], want + "Vorsk.app");
  EXPECT_EQ((*init)["helpfile"], want + "Manual.help");
}

// AppFolder is not a row here: that layout runs with --no-runtime-folder further down.
INSTANTIATE_TEST_SUITE_P(Table, HelpRuntimeFolder,
                         ::testing::Values(PlaceCase{DataPlace::InsideBundle, "apps/Tool.app/Contents/Data"},
                                           PlaceCase{DataPlace::BesideBundle, "apps/Data"}));

// The viewer is not running: Launch starts it, and after the designed two seconds (real time here:
// the viewer must be up by then) the events reach it.
TEST_F(HelpProcess, LaunchStartsTheViewerWhichReceivesTopicAndQuit) {
  MakeBundle(DataPlace::InsideBundle);
  // The first row shows help; the second asks the viewer to quit and then quits the program. A
  // time scale of 1 keeps the two-second wait real.
  auto run = Run({"HelpDemoWindow: press HelpBtn", "HelpDemoWindow: press QuitViewerBtn, press QuitBtn"}, 1);
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  auto launches = run.All("launch");
  ASSERT_EQ(launches.size(), 1u) << run.Describe();
  EXPECT_EQ(launches[0]["path"], (data_ / "Vorsk.app").string());
  EXPECT_EQ(launches[0]["kind"], "app");
  // The viewer ends on the Quit event, so its exit line comes after both events, and both can be
  // read once it appears.
  ASSERT_TRUE(WaitForLog(Log(), [](const json& l) { return l.contains("exit"); }));
  auto events = EventsIn(Log());
  ASSERT_EQ(events.size(), 2u) << run.Describe();
  EXPECT_EQ(events[0]["class"], "Help");
  EXPECT_EQ(events[0]["id"], "TPID");
  // The topic "Start" comes from the program's arguments and is appended to the colon path of the
  // help file.
  EXPECT_EQ(events[0]["params"]["----"], Carbon(data_ / "Manual.help") + "/Start");
  EXPECT_EQ(events[1]["class"], "Help");
  EXPECT_EQ(events[1]["id"], "CMDS");
  EXPECT_EQ(events[1]["params"]["----"], "VorskWindow:Quit");
}

// The viewer runs already (Launch only brings it forward): dialogs, F1 and another help file.
TEST_F(HelpProcess, TopicsFollowTheDialogsAndF1) {
  MakeBundle(DataPlace::BesideBundle);
  std::ofstream(data_ / "Other.help") << "other";
  // Started by the test before the run, so the program finds the viewer running.
  RunningViewer viewer(Log());
  ASSERT_TRUE(viewer.Ready());
  // Read against the expected documents: each dialog's help shows that dialog's topic, and closing
  // both dialogs returns to Start. Menu help without F1 shows nothing. With F1 held it shows "Menu
  // topic" and keeps it as the topic, so Idle under F1 shows it again. OtherFileBtn then shows the
  // other file.
  auto run = Run({"HelpDemoWindow: press DialogBtn", "HelpDemoDialog: press HelpBtn, press NestedBtn",
                  "HelpDemoDialog: press HelpBtn, press CloseBtn", "HelpDemoDialog: press CloseBtn",
                  "HelpDemoWindow: press HelpBtn, press MenuHelpBtn, press IdleBtn",
                  "HelpDemoWindow: hold F1, press MenuHelpBtn, release F1, press IdleBtn",
                  "HelpDemoWindow: hold F1, press IdleBtn, release F1, press OtherFileBtn",
                  "HelpDemoWindow: press QuitViewerBtn, press QuitBtn"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_TRUE(viewer.WaitForExit());
  const std::string manual = Carbon(data_ / "Manual.help");
  EXPECT_EQ(Documents(),
            (std::vector<std::string>{manual + "/Dialog 1", manual + "/Dialog 2", manual + "/Start",
                                      manual + "/Menu topic", manual + "/Menu topic",
                                      Carbon(data_ / "Other.help") + "/Other topic"}));
  // These are the dialog steps as the program logs them. Opening the nested dialog reaches depth
  // 2, and closing it goes back to Dialog 1 at depth 1. Closing the first dialog leaves Start at
  // depth 0.
  std::vector<std::pair<std::string, int>> steps;
  for (auto& e : run.All("help-topic"))
    if (e["step"] == "dialog-start" || e["step"] == "dialog-end") steps.emplace_back(e["topic"], e["depth"]);
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, int>>{
                       {"Dialog 1", 1}, {"Dialog 2", 2}, {"Dialog 1", 1}, {"Start", 0}}));
  std::vector<bool> menu;
  for (auto& e : run.All("menu-help")) menu.push_back(e["result"]);
  // MenuHelp answered true without F1 and false with F1 held.
  EXPECT_EQ(menu, (std::vector<bool>{true, false}));
  auto events = EventsIn(Log());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["id"], "CMDS");
  EXPECT_TRUE(run.Messages().empty()) << run.Describe();
}

TEST_F(HelpProcess, RelativePathsAreTakenFromTheApplicationsFolder) {
  // The viewer and the help file lie beside Tool.app, and --no-runtime-folder leaves their names
  // relative.
  MakeBundle(DataPlace::AppFolder);
  RunningViewer viewer(Log());
  ASSERT_TRUE(viewer.Ready());
  auto run = Run({"HelpDemoWindow: press HelpBtn, press HelpBtn, press QuitBtn"}, 200,
                 {"Vorsk", "Manual.help", "Start", "--no-runtime-folder"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  auto steps = run.All("help-topic");
  ASSERT_GE(steps.size(), 2u);
  // The first record keeps the bare name. The second shows it resolved against apps, the folder
  // that holds the bundle.
  EXPECT_EQ(steps[0]["viewer"], "Vorsk.app");
  EXPECT_EQ(steps[1]["viewer"], (apps_ / "Vorsk.app").string());
  for (auto& launch : run.All("launch")) EXPECT_EQ(launch["path"], (apps_ / "Vorsk.app").string());
  // Both presses of HelpBtn reach the viewer with the same resolved help file.
  EXPECT_EQ(Documents(), (std::vector<std::string>(2, Carbon(apps_ / "Manual.help") + "/Start")));
}

// One row of HelpAbsent: which files MakeBundle leaves out, and the tail of the expected message.
struct AbsentCase {
  bool viewer, helpFile;
  std::string message;  // after the runtime folder
};

std::ostream& operator<<(std::ostream& o, const AbsentCase& c) {
  return o << (c.viewer ? "viewer" : "no viewer") << ", " << (c.helpFile ? "help file" : "no help file");
}

class HelpAbsent : public HelpProcess, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(HelpAbsent, MessageAndNothingSent) {
  MakeBundle(DataPlace::InsideBundle, GetParam().viewer, GetParam().helpFile);
  // The robot answers the single message box before quitting.
  auto run = Run({"HelpDemoWindow: press HelpBtn", "MsgBox: ok", "HelpDemoWindow: press QuitBtn"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  const std::string folder = data_.string() + "/";
  // The viewer is checked first, so its message wins whenever it is missing; the help file message
  // appears only when the viewer is there.
  EXPECT_EQ(run.Messages(), std::vector<std::string>{(GetParam().viewer ? "Help file not found at: "
                                                                        : "Vorsk was not found at: ") +
                                                     folder + GetParam().message});
  EXPECT_TRUE(run.All("launch").empty());
  EXPECT_TRUE(run.All("apple-event").empty());
  EXPECT_FALSE(fs::exists(Log()));
}

// The first two rows differ only in the help file, which is not looked at once the viewer is
// missing.
INSTANTIATE_TEST_SUITE_P(Table, HelpAbsent,
                         ::testing::Values(AbsentCase{false, true, "Vorsk.app"},
                                           AbsentCase{false, false, "Vorsk.app"},
                                           AbsentCase{true, false, "Manual.help"}));

}  // namespace
}  // namespace help_test
