// Real clicks and keys (xdotool) on real windows reach the model; the clipboard is the display's.
#include "tests/wx/WxTestSupport.h"

namespace wx_test {
namespace {

using InputTest = WxTest;

// A modal question like the installer's, with a default and a cancel button.
class Question : public fw::Window {
 public:
  explicit Question(const std::string& title) : fw::Window("MessageModal", 322, 93, title) {
    // "No" comes first and so has the keyboard focus: Return must still press the default button.
    auto* no = Add<fw::PushButton>("Btn3", 222, 53, 80, 20, "No");
    // SetCancel makes "No" the button Escape presses; the Escape case below expects the caption
    // "No".
    no->SetCancel(true);
    no->Action = [this] { Answer("No"); };
    auto* yes = Add<fw::PushButton>("Btn2", 130, 53, 80, 20, "Yes");
    // SetDefault makes "Yes" the button that Return and KP_Enter press, even though "No" was added
    // first and holds the focus.
    yes->SetDefault(true);
    yes->Action = [this] { Answer("Yes"); };
    Add<fw::Label>("MessageText", 20, 14, 282, 27, "Insert the next disc?");
  }
  // Shows the window modally while `act` runs inside its loop; bounded so a fault cannot hang.
  void AskWhile(const std::function<int()>& act) {
    // Both timers are locals that outlive ShowModal, so `start`'s capture of `act` by reference
    // stays valid for as long as the modal loop can call it.
    fw::Timer start, guard;
    start.SetPeriod(30);
    // toolStatus keeps -1 until `act` has run, so a `start` timer that never fired shows up as a
    // failed check on toolStatus.
    start.Action = [&] { toolStatus = act(); };
    start.SetMode(fw::Timer::Mode::Single);
    // The guard's period is a thousand times `start`'s, so it only fires when no key press has
    // ended the loop.
    guard.SetPeriod(30000);
    // Going through Answer hides the window, which ends ShowModal, and the caption "timed out"
    // then fails the test's check on fBtnName.
    guard.Action = [this] { Answer("timed out"); };
    guard.SetMode(fw::Timer::Mode::Single);
    ShowModal();
  }
  std::string fBtnName;
  int toolStatus = -1;

 private:
  // Every button and the guard end the modal loop here; fBtnName holds the caption of whichever
  // answered.
  void Answer(const std::string& caption) {
    fBtnName = caption;
    Hide();
  }
};

TEST_F(InputTest, ReturnAndEscapeInAModalWindowPressItsDefaultAndCancelButtons) {
  const struct {
    const char* key;
    const char* answer;
  } cases[] = {{"Return", "Yes"}, {"Escape", "No"}, {"KP_Enter", "Yes"}};
  for (const auto& c : cases) {
    Question q(std::string("Question ") + c.key);
    // The keys are pressed from inside the modal loop, so the window is already showing and can
    // take them; their status is stored in toolStatus.
    q.AskWhile([&] { return PressKeys(q, {c.key}); });
    EXPECT_EQ(q.fBtnName, c.answer) << c.key;
    EXPECT_EQ(q.toolStatus, 0);
  }
}

TEST_F(InputTest, ClicksReachButtonsBoxesAndLinks) {
  fw::Window w("TChoiceDlg", 340, 200, "Clicks");
  // Both radios share the name "ChoiceRadio" with indices 0 and 1; the check on r0 below relies on
  // them forming one group.
  auto* r0 = w.Add<fw::RadioButton>("ChoiceRadio", 20, 14, 300, 20, "Lite", 0);
  auto* r1 = w.Add<fw::RadioButton>("ChoiceRadio", 20, 46, 300, 20, "Full", 1);
  auto* box = w.Add<fw::CheckBox>("OptionCheckBox", 20, 78, 300, 20, "Extras", 0);
  auto* link = w.Add<fw::Label>("URLLabel", 20, 110, 300, 20, "example.com");
  link->SetTextColor({0, 0, 255});
  link->SetUnderline(true);
  auto* disabled = w.Add<fw::PushButton>("InfoBtn", 20, 150, 80, 20, "Info");
  disabled->SetEnabled(false);
  auto* button = w.Add<fw::PushButton>("ContinueBtn", 240, 150, 80, 20, "Continue");
  int linkClicks = 0, pushes = 0, disabledPushes = 0;
  link->MouseDown = [&](int, int) {
    ++linkClicks;
    return false;
  };
  button->Action = [&] { ++pushes; };
  disabled->Action = [&] { ++disabledPushes; };
  r0->SetValue(true);
  w.Show();
  Settle();

  // RunPumping gives the tool's exit status while events keep flowing; PumpUntil then waits until
  // the model shows the click's effect.
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*r1))), 0);
  EXPECT_TRUE(PumpUntil([&] { return r1->Value(); }));
  EXPECT_FALSE(r0->Value()) << "one group per window";
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*box))), 0);
  EXPECT_TRUE(PumpUntil([&] { return box->Value(); }));
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*link))), 0);
  EXPECT_TRUE(PumpUntil([&] { return linkClicks == 1; }));
  // No wait follows the disabled click; disabledPushes is checked only once the later Continue
  // push has been seen.
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*disabled))), 0);
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*button))), 0);
  EXPECT_TRUE(PumpUntil([&] { return pushes == 1; }));
  EXPECT_EQ(disabledPushes, 0);
}

TEST_F(InputTest, TypingGoesIntoTheModelAndEditCommandsActOnTheFocusedText) {
  fw::MenuBar bar;
  auto* edit = bar.AddMenu(std::make_unique<fw::MenuItem>("EditMenu", "&Edit"));
  edit->Add(std::make_unique<fw::MenuItem>("EditCopy", "&Copy", "Cmd+C"));
  edit->Add(std::make_unique<fw::MenuItem>("EditSelectAll", "Select &All", "Cmd+A"));
  fw::Window w("TGatekeeperTranslocationDlg", 600, 237, "Typing");
  w.SetMenuBar(&bar);
  auto* field = w.Add<fw::TextField>("AppPathEdit", 139, 163, 441, 22);
  w.Show();
  Settle();

  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*field))), 0);
  // The typed text contains a space, and each character follows the previous one after a 20 ms
  // delay.
  EXPECT_EQ(RunPumping({"xdotool", "type", "--delay", "20", "/Apps/My App.app"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return field->Text() == "/Apps/My App.app"; })) << field->Text();

  // Select All and Copy through the menu's shortcuts: the text lands on the display's clipboard.
  EXPECT_EQ(PressKeys(w, {"ctrl+a", "ctrl+c"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Backend().ClipboardText() == "/Apps/My App.app"; }));
}

TEST_F(InputTest, ReturnInAnEditableTextAreaBreaksTheLineInsteadOfPressingTheDefault) {
  fw::Window w("Notes", 400, 200, "Editable notes");
  auto* area = w.Add<fw::TextArea>("NotesEdit", 20, 14, 360, 120);
  auto* ok = w.Add<fw::PushButton>("OKBtn", 300, 160, 80, 20, "OK");
  ok->SetDefault(true);
  int pushes = 0;
  ok->Action = [&] { ++pushes; };
  w.Show();
  Settle();
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*area))), 0);
  // Between "a" and "b", Return must reach the area as a line break, leaving the default OK button
  // unpressed.
  EXPECT_EQ(PressKeys(w, {"a", "Return", "b"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return area->Text() == "a\nb"; })) << area->Text();
  EXPECT_EQ(pushes, 0);
  // Read-only, the area leaves Return to the window.
  area->ReadOnly = true;
  // SetText replaces the typed "a\nb", so the area that holds the text is now read-only.
  area->SetText("read only");
  EXPECT_EQ(PressKeys(w, {"Return"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return pushes == 1; }));
}

TEST_F(InputTest, EditCommandsOnTheHtmlViewerCopyItsText) {
  fw::MenuBar bar;
  auto* edit = bar.AddMenu(std::make_unique<fw::MenuItem>("EditMenu", "&Edit"));
  edit->Add(std::make_unique<fw::MenuItem>("EditCopy", "&Copy", "Cmd+C"));
  edit->Add(std::make_unique<fw::MenuItem>("EditSelectAll", "Select &All", "Cmd+A"));
  fw::Window w("TMessageHTMLDlg", 762, 511, "Release Notes");
  w.SetMenuBar(&bar);
  auto* viewer = w.Add<fw::HTMLViewer>("MyHTMLViewer", 0, 0, 762, 460);
  viewer->LoadPage("<HTML><body><p>Version 2 notes</p></body></HTML>", "");
  w.Show();
  Settle();
  // The click gives the viewer the focus, so Select All and Copy act on its text.
  EXPECT_EQ(RunPumping(ClickAt(ScreenCentre(*viewer))), 0);
  EXPECT_EQ(PressKeys(w, {"ctrl+a", "ctrl+c"}), 0);
  EXPECT_TRUE(PumpUntil([&] {
    // The check uses find rather than equality because the copied page text may carry more than
    // the paragraph.
    return Backend().ClipboardText().find("Version 2 notes") != std::string::npos;
  })) << Backend().ClipboardText();
}

TEST_F(InputTest, ControlQAndTheFileMenuQuit) {
  fw::MenuBar bar;
  auto* file = bar.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"));
  file->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
  fw::Window w("TarvStubWindow", 396, 238, "Quitting");
  w.SetMenuBar(&bar);
  w.Show();
  Settle();
  const std::vector<std::vector<std::string>> ways = {{"ctrl+q"}, {"alt+f", "q"}};
  for (const auto& keys : ways) {
    // Reset clears the quit request before each way, so the second way cannot pass on the flag the
    // first one set.
    fw::testing::Reset();
    EXPECT_EQ(PressKeys(w, keys), 0);
    EXPECT_TRUE(PumpUntil([] { return fw::QuitRequested(); })) << keys[0];
  }
  // Clearing it again keeps the request from reaching tests that run later.
  fw::testing::Reset();
}

TEST_F(InputTest, TheClipboardIsSharedWithOtherProgramsBothWays) {
  // Another program writes; the installer reads.
  const std::string theirs = "from xclip \xE2\x9C\x93 " + std::to_string(getpid());
  const pid_t writer = Start({"xclip", "-selection", "clipboard"}, {}, theirs, true);
  ASSERT_EQ(FinishPumping(writer), 0);
  EXPECT_TRUE(PumpUntil([&] { return fw::Clipboard().Text() == theirs; })) << fw::Clipboard().Text();

  // The installer writes; another program reads while the installer runs.
  const std::string ours = "/Volumes/Disc 1/Product Installer.app/\n" + std::to_string(getpid());
  fw::Clipboard().SetText(ours);
  const fs::path out = Scratch() / "xclip.out";
  // xclip -o prints the clipboard; RunPumping writes that output to `out` and keeps pumping
  // meanwhile, so the installer can serve the request.
  ASSERT_EQ(RunPumping({"xclip", "-o", "-selection", "clipboard"}, out), 0);
  EXPECT_EQ(ReadFile(out), ours);
}

}  // namespace
}  // namespace wx_test
