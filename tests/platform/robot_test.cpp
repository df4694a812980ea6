// The headless backend's robot in process: parsing, actions, failures, dialogs and transcript.
#include "support/platform/headless/Robot.h"

#include "tests/platform/TestSupport.h"

namespace {

// An event without the process that wrote it, for comparing whole events.
nlohmann::json WithoutPid(nlohmann::json event) {
  // Erasing "pid" lets a whole event be compared to a literal, because the writing process's id is
  // not fixed by the test.
  event.erase("pid");
  return event;
}

namespace fs = std::filesystem;
using fw::testing::RobotFailure;
using platform_test::PlatformTest;

// The fixture supplies Robot(), Session() and Scratch(), which the tests below use to set the
// script, read the transcript and reach a per-test directory; the plain TEST cases only parse and
// need none of them.
class RobotTest : public PlatformTest {};

TEST(RobotScript, ParsesLinesIntoActions) {
  auto script = fw::headless::ParseRobotScript({
      "# a comment",
      "   ",
      "TChoiceDlg: select Choice(2), press OKBtn",
      "TOptionsDlg:tick Option(0),untick Option(3) ,  key Return",
      "TMessageHTMLDlg: type Field a, b,c, press OKBtn",
      "SelectFolderDialog: choose /Applications/My Folder, with comma",
      "App: menu FileQuit",
  });
  // The comment and the blank line are dropped, so seven inputs give five lines.
  ASSERT_EQ(script.size(), 5u);
  EXPECT_EQ(script[0].window, "TChoiceDlg");
  // number is the 1-based position in the input, so it counts the dropped lines: the first kept
  // line is the third string, hence 3.
  EXPECT_EQ(script[0].number, 3);
  ASSERT_EQ(script[0].actions.size(), 2u);
  EXPECT_EQ(script[0].actions[0].verb, "select");
  EXPECT_EQ(script[0].actions[0].name, "Choice");
  EXPECT_EQ(script[0].actions[0].index, 2);
  // An action written without "(n)", here "press OKBtn", gets index -1.
  EXPECT_EQ(script[0].actions[1].index, -1);
  // Spaces after the colon and around commas are ignored, so "tick Option(0),untick Option(3) ,
  // key Return" still splits into three actions.
  ASSERT_EQ(script[1].actions.size(), 3u);
  EXPECT_EQ(script[1].actions[1].verb, "untick");
  EXPECT_EQ(script[1].actions[1].index, 3);
  EXPECT_EQ(script[1].actions[2].name, "Return");
  ASSERT_EQ(script[2].actions.size(), 2u);
  // Typed text keeps its commas, yet the trailing ", press OKBtn" still becomes a second action,
  // giving two actions rather than four.
  EXPECT_EQ(script[2].actions[0].text, "a, b,c") << "commas inside typed text stay";
  // choose takes the rest of the line as one path, so the comma and spaces in it stay in the name.
  EXPECT_EQ(script[3].actions.at(0).name, "/Applications/My Folder, with comma");
  EXPECT_EQ(script[4].actions.at(0).verb, "menu");
}

TEST(RobotScript, RejectsMalformedLinesWithTheirNumber) {
  // The inputs cover a missing colon, an empty window, an unknown verb, an unnamed key, a bad or
  // negative index, and a verb with too few or too many words.
  const char* bad[] = {"no colon here",  ": press X", "W: jump X", "W: key Space", "W: press X(a)",
                       "W: press X(-1)", "W: press",  "W: ok now", "W: press A B"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    try {
      fw::headless::ParseRobotScript({"# first", line});
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("robot line 2"), std::string::npos) << e.what();
    }
  }
}

// A dialog like the system's: its buttons store their name and hide the window.
class Dialog : public fw::Window {
 public:
  // OK is the default button and Cancel the cancel button, so "key Return" and "key Escape" in the
  // tests below reach them through those flags.
  explicit Dialog(const std::string& cls = "TOptionsDlg") : fw::Window(cls, 300, 200, "Options") {
    ok = Add<fw::PushButton>("OKBtn", 200, 170, 80, 20, "OK");
    ok->SetDefault(true);
    // Each button stores a name and hides the window, which ends ShowModal; tests read fBtnName to
    // learn which path closed it.
    ok->Action = [this] { Close("OKBtn"); };
    cancel = Add<fw::PushButton>("CancelBtn", 110, 170, 80, 20, "Cancel");
    cancel->SetCancel(true);
    // Cancel stores "Cancel", not its control name "CancelBtn", so a test can tell whether the
    // Escape key closed the dialog.
    cancel->Action = [this] { Close("Cancel"); };
    // The three boxes share the name "Option" with indexes 0 to 2 at y 10, 30 and 50, so a script
    // reaches them as Option(0) to Option(2).
    for (int i = 0; i < 3; ++i)
      boxes.push_back(Add<fw::CheckBox>("Option", 10, 10 + 20 * i, 200, 20, "o", i));
    for (int i = 0; i < 2; ++i)
      radios.push_back(Add<fw::RadioButton>("Choice", 10, 80 + 20 * i, 200, 20, "c", i));
    field = Add<fw::TextField>("NameField", 10, 130, 200, 22);
    link = Add<fw::Label>("URLLabel", 10, 150, 200, 20, "example.com");
    // Counting mouse-downs shows that "click URLLabel" delivers exactly one.
    link->MouseDown = [this](int, int) {
      ++clicks;
      return false;
    };
  }
  void Close(const std::string& name) {
    fBtnName = name;
    Hide();
  }
  std::string fBtnName;
  fw::PushButton *ok, *cancel;
  std::vector<fw::CheckBox*> boxes;
  std::vector<fw::RadioButton*> radios;
  fw::TextField* field;
  fw::Label* link;
  int clicks = 0;
};

// Order within the line matters: Option(2) is ticked and then unticked, ending false, while
// Option(1) was set before the dialog showed and stays ticked; "key Return" presses the default
// OKBtn.
TEST_F(RobotTest, ActionsActOnTheWaitingWindowLikeTheUser) {
  Robot(
      {"TOptionsDlg: tick Option(0), tick Option(2), untick Option(2), tick Option(1), select Choice(1), "
       "type NameField Jane Doe, click URLLabel, key Return"});
  Dialog d;
  d.boxes[1]->SetValue(true);
  d.ShowModal();
  EXPECT_EQ(d.fBtnName, "OKBtn");
  EXPECT_TRUE(d.boxes[0]->Value());
  EXPECT_TRUE(d.boxes[1]->Value()) << "tick leaves a ticked box ticked";
  EXPECT_FALSE(d.boxes[2]->Value());
  EXPECT_TRUE(d.radios[1]->Value());
  EXPECT_EQ(d.field->Text(), "Jane Doe");
  EXPECT_EQ(d.clicks, 1);
  EXPECT_TRUE(Session().RemainingRobotLines().empty());
  auto robot = Session().Events("robot");
  // Each of the eight actions writes its own robot event, carrying the window class and the action
  // text as written.
  ASSERT_EQ(robot.size(), 8u);
  EXPECT_EQ(WithoutPid(robot[0]),
            (nlohmann::json{{"event", "robot"}, {"window", "TOptionsDlg"}, {"action", "tick Option(0)"}}));
}

// A line is used up at each wait. "tick Option(0)" leaves the dialog open, so ShowModal waits
// again and takes the Escape line; the third line is left over.
TEST_F(RobotTest, EachLineAnswersTheNextWaitOfTheWindow) {
  // The first line leaves the dialog open; the second closes it.
  Robot({"TOptionsDlg: tick Option(0)", "TOptionsDlg: key Escape", "TOptionsDlg: press OKBtn"});
  Dialog d;
  d.ShowModal();
  EXPECT_EQ(d.fBtnName, "Cancel");
  EXPECT_EQ(Session().RemainingRobotLines(), (std::vector<std::string>{"TOptionsDlg: press OKBtn"}));
}

// Every case disables OK and hides Cancel before showing the dialog. That is why pressing either
// fails, and why the "no answer" message lists OKBtn as disabled.
TEST_F(RobotTest, FailuresDescribeTheWaitingWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> robot;
    std::vector<std::string> inMessage;
  } cases[] = {
      {"no answer", {}, {"TOptionsDlg \"Options\" with buttons: OKBtn \"OK\" (disabled)"}},
      {"class mismatch",
       {"YesNoDialog: press YesBtn"},
       {"robot line 1", "is for YesNoDialog", "TOptionsDlg"}},
      {"disabled button", {"TOptionsDlg: press OKBtn"}, {"hidden or disabled"}},
      {"hidden button", {"TOptionsDlg: press CancelBtn"}, {"hidden or disabled"}},
      {"missing member", {"TOptionsDlg: tick Option(7)"}, {"no control Option(7)"}},
      {"typing into a label", {"TOptionsDlg: type URLLabel x"}, {"takes no typing"}},
      {"dialog-only action", {"TOptionsDlg: choose /tmp"}, {"does not apply"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Robot(c.robot);
    Dialog d;
    d.ok->SetEnabled(false);
    d.cancel->SetVisible(false);
    try {
      d.ShowModal();
      ADD_FAILURE() << "no failure";
    } catch (const RobotFailure& e) {
      for (auto& part : c.inMessage)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    // The failure leaves ShowModal as an exception, and InModal() is false afterwards, so
    // unwinding also cleared the modal state.
    EXPECT_FALSE(d.InModal()) << "the modal loop unwound";
    EXPECT_FALSE(Session().Events("robot-error").empty());
  }
}

// A robot error echoes the line it failed on, on stderr and in the transcript: what the line types
// into a password field never shows there, wherever the line goes wrong.
TEST_F(RobotTest, ARobotErrorNeverEchoesWhatIsTypedIntoAPasswordField) {
  // The cases fail after the typing, on the press right after it, on the window check, in a
  // message box, and while parsing. A line without its window fails to parse and throws
  // invalid_argument, hence the second catch.
  const std::string secret = "hunter2-s3cret";
  struct Case {
    const char* name;
    std::vector<std::string> robot;
    bool messageBox;                     // a message box waits, else the dialog
    std::vector<std::string> inMessage;  // parts the error still shows
  } cases[] = {
      {"a later action fails",
       {"TOptionsDlg: type NameField visible words, type Secret " + secret + ", press Missing"},
       false,
       {"robot line 1", "type NameField visible words", "type Secret (text hidden)", "no control Missing"}},
      {"the button pressed after typing is hidden",
       {"TOptionsDlg: type Secret " + secret + ", press CancelBtn"},
       false,
       {"type Secret (text hidden), press CancelBtn", "hidden or disabled"}},
      {"the line is for another window",
       {"YesNoDialog: type Secret " + secret},
       false,
       {"is for YesNoDialog"}},
      {"a message box takes no typing",
       {"MsgBox: type Secret " + secret},
       true,
       {"a message box only takes"}},
      {"a line without its window",
       {"press OKBtn, type Secret " + secret},
       false,
       {"robot line 1", "Secret"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    // Counting events first means only the events this case writes are scanned for the secret.
    const size_t earlier = Session().Events().size();
    ::testing::internal::CaptureStderr();
    try {
      Robot(c.robot);
      if (c.messageBox) {
        fw::MsgBox("Setup file download failed.");
      } else {
        Dialog d;
        // Cancel is hidden so that "press CancelBtn" fails right after the password was typed.
        d.cancel->SetVisible(false);
        auto* password = d.Add<fw::TextField>("Secret", 10, 100, 200, 22);
        // Password marks the field whose typed text must show only as "(text hidden)" in the
        // message, on stderr and in every new event.
        password->Password = true;
        d.ShowModal();
      }
      ADD_FAILURE() << "no failure";
    } catch (const RobotFailure& e) {
      message = e.what();
    } catch (const std::invalid_argument& e) {
      message = e.what();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (auto& part : c.inMessage) EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
    const auto& events = Session().Events();
    for (size_t i = earlier; i < events.size(); ++i)
      EXPECT_EQ(events[i].dump().find(secret), std::string::npos) << events[i].dump();
  }
}

// The window is zero-sized and off screen and stays open until the repeating 20-period timer hides
// it. No robot event is written, and the window event records width 0.
TEST_F(RobotTest, WindowsNobodyCanSeeAreNeverAskedAbout) {
  // Zero size and off screen, as the wait window of an HTTP request: only its timer ends it.
  fw::Window wait("THttpProgress", 0, 0, "");
  wait.SetLeft(-100);
  wait.SetTop(-100);
  fw::Timer t;
  t.SetPeriod(20);
  t.Action = [&] { wait.Hide(); };
  t.SetMode(fw::Timer::Mode::Multiple);
  wait.ShowModal();
  EXPECT_TRUE(Session().Events("robot").empty());
  EXPECT_TRUE(Session().Events("window").at(0)["width"] == 0);
}

TEST_F(RobotTest, AWaitNothingCanEndFailsInsteadOfHanging) {
  // With the idle limit set and neither a timer nor a robot line to end it, ShowModal throws a
  // RobotFailure naming the window class.
  Session().SetIdleLimit(50);
  fw::Window wait("THttpProgress", 0, 0, "");
  try {
    wait.ShowModal();
    ADD_FAILURE() << "returned";
  } catch (const RobotFailure& e) {
    EXPECT_NE(std::string(e.what()).find("nothing can end the wait of THttpProgress"), std::string::npos)
        << e.what();
  }
}

TEST_F(RobotTest, WaitLetsTimersRunWhileAWindowIsShown) {
  // Each "wait" line lets timers run while the dialog stays open. The one-shot timer then closes
  // it with "timer" before the fifteen lines run out.
  Robot({"TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait",
         "TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait",
         "TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait",
         "TOptionsDlg: wait", "TOptionsDlg: wait", "TOptionsDlg: wait"});
  Dialog d;
  fw::Timer t;
  t.SetPeriod(10);
  t.Action = [&] { d.Close("timer"); };
  t.SetMode(fw::Timer::Mode::Single);
  d.ShowModal();
  EXPECT_EQ(d.fBtnName, "timer");
}

TEST_F(RobotTest, MessageBoxesAndFolderDialogsTakeTheirOwnLines) {
  // The folder is created under Scratch() so that choose names an existing directory.
  fs::create_directories(Scratch() / "Chosen Folder");
  // The lines answer, in order, the message box, the first folder dialog (chosen), the second
  // (cancelled); the third ShowModal meets "MsgBox: ok" and throws.
  Robot({"MsgBox: ok", "SelectFolderDialog: choose " + (Scratch() / "Chosen Folder").string(),
         "SelectFolderDialog: cancel", "MsgBox: ok"});
  fw::MsgBox("Setup file download failed.");
  fw::SelectFolderDialog dlg;
  dlg.Title = "Select a folder";
  dlg.ActionButtonCaption = "Install";
  dlg.InitialDirectory = fw::SpecialFolder::UserHome();
  auto chosen = dlg.ShowModal();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->NativePath(), (Scratch() / "Chosen Folder").string());
  EXPECT_EQ(dlg.ShowModal(), nullptr);
  EXPECT_THROW(dlg.ShowModal(), RobotFailure) << "the next line is for a message box";

  auto folder = Session().Events("folder-dialog");
  ASSERT_EQ(folder.size(), 2u);
  EXPECT_EQ(folder[0]["title"], "Select a folder");
  EXPECT_EQ(folder[0]["action"], "Install");
  // The initial folder is "home" inside Scratch(), so in this session UserHome() resolves into the
  // scratch directory.
  EXPECT_EQ(folder[0]["initial"], (Scratch() / "home").string());
  EXPECT_EQ(folder[0]["result"], (Scratch() / "Chosen Folder").string());
  // A cancelled dialog is logged with a null result.
  EXPECT_TRUE(folder[1]["result"].is_null());
}

TEST_F(RobotTest, MessageBoxWithoutAnAnswerFails) {
  // The call fails first with no script, then with a line whose "press OKBtn" is not an answer a
  // message box takes.
  EXPECT_THROW(fw::MsgBox("anything"), RobotFailure);
  Robot({"MsgBox: press OKBtn"});
  EXPECT_THROW(fw::MsgBox("anything"), RobotFailure);
}

// The expected order shows App::Event_Open runs before the main window is built, and the window's
// Event_Open runs after its constructor. When OK hides the main window, the idle loop takes the
// "App:" line, and "menu FileQuit" ends the run with code 0.
TEST_F(RobotTest, RunApplicationKeepsTheSessionsRobotAndRunsTheStartUpInOrder) {
  // The main window hides itself with its OK button, so the idle loop asks for App.
  Robot({"TOptionsDlg: press OKBtn", "App: menu FileQuit"});
  std::vector<std::string> order;
  struct App : fw::Application {
    std::vector<std::string>& order;
    fw::MenuBar bar;
    // The File menu holds a QuitMenuItem named "FileQuit", the name that the "App: menu FileQuit"
    // line selects.
    explicit App(std::vector<std::string>& o) : order(o) {
      bar.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"))
          ->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
      SetMenuBar(&bar);
    }
    void Event_Open() override { order.push_back("app open"); }
  };
  struct Main : Dialog {
    std::vector<std::string>& order;
    explicit Main(std::vector<std::string>& o) : order(o) {
      order.push_back("window made");
      Show();
    }
    void Event_Open() override {
      order.push_back("window open");
      // This nested ShowModal takes the first robot line, so fBtnName is "OKBtn" when it returns.
      ShowModal();  // a start-up dialog, answered by the first line
      order.push_back("dialog returned " + fBtnName);
    }
  };
  char arg0[] = "/opt/Product Installer.app/Contents/MacOS/tarvstub";
  char* argv[] = {arg0, nullptr};
  Main* main = nullptr;
  int code = fw::RunApplication(
      1, argv, [&] { return std::make_unique<App>(order); },
      [&] {
        auto m = std::make_unique<Main>(order);
        main = m.get();
        return m;
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(order,
            (std::vector<std::string>{"app open", "window made", "window open", "dialog returned OKBtn"}));
  EXPECT_EQ(WithoutPid(Session().Events().back()), (nlohmann::json{{"event", "exit"}, {"code", 0}}));
}

// Three Refresh calls give only two window events: a repaint with nothing changed writes no event.
// The third event is the robot's question and shows the text set by the program, and the fourth is
// the end state.
TEST_F(RobotTest, RepaintsAndTheEndDescribeWhatTheUserSees) {
  Robot({"TOptionsDlg: press OKBtn"});
  struct Busy : Dialog {
    Busy() { Show(); }
    void Event_Open() override {
      Refresh(true);
      link->SetText("Install in Progress...");
      Refresh(true);
      Refresh(true);
      field->SetText("typed by the program");
      // Replacing OK's Action means the press sets "done" and quits instead of hiding, so the
      // final window event shows "done".
      ok->Action = [this] {
        field->SetText("done");
        fw::Quit(0);
      };
    }
  };
  char arg0[] = "tarvstub";
  char* argv[] = {arg0, nullptr};
  fw::RunApplication(
      1, argv, [] { return std::make_unique<fw::Application>(); }, [] { return std::make_unique<Busy>(); });
  auto windows = Session().Events("window");
  ASSERT_EQ(windows.size(), 4u) << "two different repaints, the robot's question, the end";
  auto text = [](const nlohmann::json& w, const std::string& name) {
    for (auto& c : w["controls"])
      if (c["name"] == name) return c["text"].get<std::string>();
    return std::string("?");
  };
  EXPECT_EQ(text(windows[0], "URLLabel"), "example.com");
  EXPECT_EQ(text(windows[1], "URLLabel"), "Install in Progress...");
  EXPECT_EQ(text(windows[2], "NameField"), "typed by the program");
  EXPECT_EQ(text(windows[3], "NameField"), "done");
  const auto& all = Session().Events();
  ASSERT_GE(all.size(), 3u);
  // The last three events are the robot's press, the window as it ended and the exit.
  EXPECT_EQ(all[all.size() - 3]["event"], "robot");
  EXPECT_EQ(all[all.size() - 2]["event"], "window");
  EXPECT_EQ(all.back()["event"], "exit");
}

TEST_F(RobotTest, ExecutableFileIsTheProgramInsideTheBundleAndTheDefaultFolderHoldsIt) {
  char arg0[] = "/opt/Product Installer.app/Contents/MacOS/tarvstub";
  char* argv[] = {arg0, nullptr};
  std::string seen, folder;
  fw::RunApplication(
      1, argv, [] { return std::make_unique<fw::Application>(); },
      [&]() -> std::unique_ptr<fw::Window> {
        seen = fw::Application::Current()->ExecutableFile()->NativePath();
        folder = fw::DefaultFolder()->NativePath();
        // Quitting and returning no window ends the run without showing anything.
        fw::Quit(0);
        return nullptr;
      });
  EXPECT_EQ(seen, "/opt/Product Installer.app/Contents/MacOS/tarvstub");
  EXPECT_EQ(folder, "/opt") << "the default folder holds the application";
}

}  // namespace
