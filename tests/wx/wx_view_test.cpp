// The wx backend mirrors the model: geometry, properties, edge locks, modal disabling, the robot.
#include <wx/dirdlg.h>
#include <wx/html/htmlwin.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include "tests/platform/CloseRequestWindow.h"
#include "tests/wx/WxTestSupport.h"

namespace wx_test {
namespace {

using fw::wxb::FromWx;
using platform_test::CloseCase;
using platform_test::CloseRequestWindow;

// A window with one control of every kind that becomes a native widget.
class Sampler : public fw::Window {
 public:
  Sampler() : fw::Window("Sampler", 420, 300, "Every control") {
    button = Add<fw::PushButton>("OKBtn", 320, 260, 80, 20, "OK");
    field = Add<fw::TextField>("NameField", 20, 14, 200, 22);
    area = Add<fw::TextArea>("AgreementEdit", 20, 44, 380, 100);
    area->ReadOnly = true;
    bar = Add<fw::ProgressBar>("ProgressBar1", 20, 230, 155, 20);
    for (int i = 0; i < 3; ++i)
      radios.push_back(
          Add<fw::RadioButton>("ChoiceRadio", 20, 150 + 24 * i, 150, 20, "Choice " + std::to_string(i), i));
    check = Add<fw::CheckBox>("OptionCheckBox", 200, 150, 150, 20, "Extras", 0);
    label = Add<fw::Label>("MessageLabel", 200, 180, 200, 40, "Label text");
  }
  fw::PushButton* button;
  fw::TextField* field;
  fw::TextArea* area;
  fw::ProgressBar* bar;
  std::vector<fw::RadioButton*> radios;
  fw::CheckBox* check;
  fw::Label* label;
};

using ViewTest = WxTest;

TEST_F(ViewTest, WidgetsStandAtTheModelsGeometryAndFollowItsChanges) {
  Sampler w;
  w.Show();
  Settle();
  auto& view = View(w);
  EXPECT_EQ(view.Frame()->GetTitle(), "Every control");
  EXPECT_EQ(view.Frame()->GetClientSize(), view.Frame()->FromDIP(wxSize(420, 300)));
  EXPECT_TRUE(view.Frame()->IsShown());
  for (const auto& c : w.Controls()) {
    if (c->Kind() == fw::ControlKind::Label) {
      EXPECT_EQ(view.Widget(*c), nullptr) << "labels are drawn by the window";
      continue;
    }
    EXPECT_EQ(Widget(*c).GetRect(), view.PxRect(*c)) << c->Name() << c->Index();
  }

  // Every property the model changes shows on the widget.
  w.button->SetCaption("I Agree");
  w.button->SetLeft(300);
  w.field->SetText("typed by the program");
  w.area->SetText("line one\rline two");
  w.bar->SetMaximum(400);
  w.bar->SetValue(100);
  w.check->SetValue(true);
  w.radios[2]->SetValue(true);
  w.field->SetHelpTag("Your name");
  w.button->SetEnabled(false);
  w.radios[1]->SetVisible(false);
  w.SetTitle("Renamed");
  Settle();
  EXPECT_EQ(static_cast<wxButton&>(Widget(*w.button)).GetLabel(), "I Agree");
  EXPECT_EQ(Widget(*w.button).GetRect(), view.PxRect(*w.button));
  EXPECT_FALSE(Widget(*w.button).IsEnabled());
  EXPECT_EQ(static_cast<wxTextCtrl&>(Widget(*w.field)).GetValue(), "typed by the program");
  EXPECT_EQ(Widget(*w.field).GetToolTipText(), "Your name");
  EXPECT_EQ(static_cast<wxTextCtrl&>(Widget(*w.area)).GetValue(), "line one\nline two");
  EXPECT_FALSE(static_cast<wxTextCtrl&>(Widget(*w.area)).IsEditable());
  EXPECT_EQ(static_cast<wxGauge&>(Widget(*w.bar)).GetRange(), 400);
  EXPECT_EQ(static_cast<wxGauge&>(Widget(*w.bar)).GetValue(), 100);
  EXPECT_TRUE(static_cast<wxCheckBox&>(Widget(*w.check)).GetValue());
  EXPECT_TRUE(static_cast<wxRadioButton&>(Widget(*w.radios[2])).GetValue());
  EXPECT_FALSE(static_cast<wxRadioButton&>(Widget(*w.radios[0])).GetValue());
  EXPECT_FALSE(Widget(*w.radios[1]).IsShown());
  EXPECT_EQ(view.Frame()->GetTitle(), "Renamed");

  // The model may select no radio button at all; the window then shows none selected.
  w.radios[2]->SetValue(false);
  Settle();
  for (auto* r : w.radios) EXPECT_FALSE(static_cast<wxRadioButton&>(Widget(*r)).GetValue()) << r->Index();

  w.Hide();
  Settle();
  EXPECT_FALSE(view.Frame()->IsShown());
}

TEST_F(ViewTest, FixedWindowsKeepTheirSizeAndResizableOnesMoveControlsByTheirLocks) {
  fw::Window fixed("MessageModal", 572, 243, "Error Message");
  fixed.Show();
  Settle();
  auto* frame = View(fixed).Frame();
  EXPECT_EQ(frame->GetMinClientSize(), frame->GetMaxClientSize());
  // The program resizes a fixed window (a message fitted to its text): the frame follows.
  fixed.SetSize(322, 93);
  Settle();
  EXPECT_EQ(frame->GetClientSize(), frame->FromDIP(wxSize(322, 93)));
  fixed.Hide();

  fw::Window w("LicenseAgreementWindow", 690, 410, "License Agreement");
  w.Resizeable = true;
  w.MinWidth = 690;
  w.MinHeight = 410;
  auto* area = w.Add<fw::TextArea>("AgreementEdit", 20, 14, 650, 344);
  area->SetLockEdges({true, true, true, true});
  auto* ok = w.Add<fw::PushButton>("OKBtn", 590, 370, 80, 20, "I Agree");
  ok->SetLockEdges({false, false, true, true});
  // Lowered below its minimum by the program, as the notes window is: shown as set.
  w.SetHeight(210);
  w.Show();
  Settle();
  auto& view = View(w);
  EXPECT_EQ(view.Frame()->GetClientSize(), view.Frame()->FromDIP(wxSize(690, 210)));
  EXPECT_EQ(area->Height(), 144);

  // The user makes the window larger: the model takes the size and the widgets follow the locks.
  view.Frame()->SetClientSize(view.Frame()->FromDIP(wxSize(790, 460)));
  ASSERT_TRUE(PumpUntil([&] { return w.Width() == 790 && w.Height() == 460; }));
  Settle();
  EXPECT_EQ(area->Width(), 750);
  EXPECT_EQ(area->Height(), 394);
  EXPECT_EQ(ok->Left(), 690);
  EXPECT_EQ(ok->Top(), 420);
  EXPECT_EQ(Widget(*area).GetRect(), view.PxRect(*area));
  EXPECT_EQ(Widget(*ok).GetRect(), view.PxRect(*ok));
}

TEST_F(ViewTest, ModalWindowsNestAndDisableTheWindowsBehindThem) {
  fw::Window main("TarvStubWindow", 396, 238, "Install");
  main.Show();
  fw::Window outer("TChoiceDlg", 340, 150, "Pick One Choice");
  fw::Window inner("MessageModal", 322, 93, "Error Message");
  bool mainEnabledInOuter = true, outerEnabledInInner = true, outerEnabledAfterInner = false;
  bool mainEnabledInInner = true;
  int innerRuns = 0;

  fw::Timer openInner, closeInner, closeOuter;
  openInner.SetPeriod(50);
  openInner.Action = [&] {
    mainEnabledInOuter = View(main).Frame()->IsEnabled();
    closeInner.SetPeriod(50);
    closeInner.SetMode(fw::Timer::Mode::Single);
    inner.ShowModal();  // nested in the outer window's loop
    ++innerRuns;
    outerEnabledAfterInner = View(outer).Frame()->IsEnabled();
    closeOuter.SetPeriod(50);
    closeOuter.SetMode(fw::Timer::Mode::Single);
  };
  closeInner.Action = [&] {
    outerEnabledInInner = View(outer).Frame()->IsEnabled();
    mainEnabledInInner = View(main).Frame()->IsEnabled();
    inner.Hide();
  };
  closeOuter.Action = [&] { outer.Hide(); };
  // A bound, so that a fault cannot hang the test.
  fw::Timer guard;
  guard.SetPeriod(20000);
  guard.Action = [&] {
    inner.Hide();
    outer.Hide();
  };
  guard.SetMode(fw::Timer::Mode::Single);
  openInner.SetMode(fw::Timer::Mode::Single);
  outer.ShowModal();

  EXPECT_EQ(innerRuns, 1);
  EXPECT_FALSE(mainEnabledInOuter);
  EXPECT_FALSE(outerEnabledInInner);
  EXPECT_FALSE(mainEnabledInInner);
  EXPECT_TRUE(outerEnabledAfterInner);
  EXPECT_TRUE(View(main).Frame()->IsEnabled()) << "the main window takes clicks again";
}

// The window manager's close request on a shown window: the main window's Quit button or a dialog's
// cancel button is pressed when usable; otherwise the request is refused and the window stays.
class CloseRequestTest : public ViewTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRequestTest, TheWindowManagersCloseActsAsTheButtonOrIsRefused) {
  const CloseCase& c = GetParam();
  const fs::path transcript = Scratch() / "transcript.jsonl";
  Env().Set("TARVSTUB_TRANSCRIPT", transcript.string());
  fw::testing::Reset();
  CloseRequestWindow closing(c);
  fw::Window& w = closing.window;
  const std::string& pressed = closing.pressed;
  w.Show();
  if (!SendCloseRequest(w)) GTEST_SKIP() << "no X11 client messages in this build";
  const bool answered =
      PumpUntil([&] { return ReadFile(transcript).find("\"event\":\"close\"") != std::string::npos; }, 30);
  Env().Unset("TARVSTUB_TRANSCRIPT");
  ASSERT_TRUE(answered) << ReadFile(transcript);
  EXPECT_EQ(pressed, c.pressed);
  if (*c.pressed == 0) {
    EXPECT_TRUE(w.Visible());
    EXPECT_TRUE(View(w).Frame()->IsShown()) << "a refused close leaves the window on the screen";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseRequestTest,
                         ::testing::Values(CloseCase{"MainWindowsQuit", true, false, true, "QuitBtn"},
                                           CloseCase{"MainWindowsQuitDisabled", true, false, false, ""},
                                           CloseCase{"DialogsCancel", false, true, true, "CancelBtn"},
                                           CloseCase{"DialogWithoutCancel", false, false, true, ""}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ViewTest, AnInvisibleWaitWindowGetsNoFrameButItsLoopRunsTimers) {
  fw::Window main("TarvStubWindow", 396, 238, "Install");
  main.Show();
  fw::Window wait("THttpProgress", 112, 64, "");
  wait.HasCloseButton = true;
  wait.SetWidth(0);
  wait.SetHeight(0);
  wait.SetTop(-100);
  wait.SetLeft(-100);
  int ticks = 0;
  bool mainEnabled = true;
  fw::Timer second;
  second.SetPeriod(20);
  second.Action = [&] {
    mainEnabled = View(main).Frame()->IsEnabled();
    if (++ticks < 3) return;
    wait.Hide();
    second.SetMode(fw::Timer::Mode::Off);
  };
  second.SetMode(fw::Timer::Mode::Multiple);
  wait.ShowModal();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(Backend().ViewOf(wait), nullptr);
  EXPECT_TRUE(mainEnabled) << "a wait nobody sees keeps Quit open to the user";
  EXPECT_TRUE(View(main).Frame()->IsEnabled());

  // Within a visible modal window the wait keeps out what that window keeps out, and no more.
  fw::Window dialog("TOptionsDlg", 340, 150, "Select Options");
  bool mainEnabledInWait = true, dialogEnabledInWait = false;
  ticks = 0;
  second.Action = [&] {
    mainEnabledInWait = View(main).Frame()->IsEnabled();
    dialogEnabledInWait = View(dialog).Frame()->IsEnabled();
    if (++ticks < 3) return;
    wait.Hide();
    second.SetMode(fw::Timer::Mode::Off);
  };
  fw::Timer startWait;
  startWait.SetPeriod(20);
  startWait.Action = [&] {
    second.SetMode(fw::Timer::Mode::Multiple);
    wait.ShowModal();
    dialog.Hide();
  };
  startWait.SetMode(fw::Timer::Mode::Single);
  dialog.ShowModal();
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(mainEnabledInWait);
  EXPECT_TRUE(dialogEnabledInWait);
  EXPECT_TRUE(View(main).Frame()->IsEnabled());
}

// The default window stays off the screen until its start-up is over; a window it makes meanwhile
// (a member, one its constructor makes) is a window of its own and shows when shown.
TEST_F(ViewTest, OnlyTheDefaultWindowWaitsForItsStartUp) {
  struct Main : fw::Window {
    Main() : fw::Window("TarvStubWindow", 396, 238, "Install") {
      made = std::make_unique<fw::Window>("Made", 200, 100, "Made");
    }
    fw::Window member{"Member", 200, 100, "Member"};
    std::unique_ptr<fw::Window> made;
  };
  fw::Window::SetMakingDefaultWindow(true);
  Main main;
  fw::Window::SetMakingDefaultWindow(false);
  for (fw::Window* w : {&main.member, main.made.get()}) {
    SCOPED_TRACE(w->ClassName());
    EXPECT_FALSE(w->Opening());
    w->Show();
    Settle();
    EXPECT_TRUE(View(*w).Frame()->IsShown());
    w->Hide();
  }
  EXPECT_TRUE(main.Opening());
  main.Show();
  Settle();
  EXPECT_FALSE(View(main).Frame()->IsShown()) << "shown before its start-up is over";
  main.EndOpening();
  Settle();
  EXPECT_TRUE(View(main).Frame()->IsShown());
}

TEST_F(ViewTest, HtmlViewerShowsTheLoadedPage) {
  fw::Window w("TMessageHTMLDlg", 762, 511, "License Agreement");
  auto* viewer = w.Add<fw::HTMLViewer>("MyHTMLViewer", 0, 0, 762, 460);
  viewer->LoadPage("<HTML><body><h1>Terms</h1><p>Caf\xC3\xA9 rules apply.</p></body></HTML>",
                   (Scratch() / "tmp" / "page.html").string());
  w.Show();
  Settle();
  auto& html = static_cast<wxHtmlWindow&>(Widget(*viewer));
  EXPECT_NE(html.ToText().Find(wxString::FromUTF8("Caf\xC3\xA9 rules apply.")), wxNOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(Scratch() / "tmp" / "page.html")) << "nothing is written there";
}

TEST_F(ViewTest, MenuBarCarriesTheItemsWithControlForCommand) {
  fw::MenuBar bar;
  auto* file = bar.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"));
  file->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
  auto* edit = bar.AddMenu(std::make_unique<fw::MenuItem>("EditMenu", "&Edit"));
  edit->Add(std::make_unique<fw::MenuItem>("EditCut", "Cu&t", "Cmd+X"));
  edit->Add(std::make_unique<fw::MenuItem>("UntitledMenu0", "-"));
  edit->Add(std::make_unique<fw::MenuItem>("EditClear", "&Delete"));
  fw::Window w("TarvStubWindow", 396, 238, "Install");
  w.SetMenuBar(&bar);
  w.Show();
  Settle();
  wxMenuBar* mb = View(w).Frame()->GetMenuBar();
  ASSERT_NE(mb, nullptr);
  ASSERT_EQ(mb->GetMenuCount(), 2u);
  EXPECT_EQ(mb->GetMenuLabel(0), "&File");
  wxMenuItem* quit = mb->GetMenu(0)->FindItemByPosition(0);
  EXPECT_EQ(quit->GetItemLabel(), "&Quit\tCtrl+Q");
  wxMenu* editMenu = mb->GetMenu(1);
  ASSERT_EQ(editMenu->GetMenuItemCount(), 3u);
  EXPECT_EQ(editMenu->FindItemByPosition(0)->GetItemLabel(), "Cu&t\tCtrl+X");
  EXPECT_TRUE(editMenu->FindItemByPosition(1)->IsSeparator());
  EXPECT_EQ(editMenu->FindItemByPosition(2)->GetItemLabel(), "&Delete");
  // The bar does not take from the content area.
  EXPECT_EQ(View(w).Frame()->GetClientSize(), View(w).Frame()->FromDIP(wxSize(396, 238)));
}

std::string ButtonCaption(wxDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog->GetHandle()), response);
  return button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

// A person at the keyboard for one modal dialog of the system. Everything runs from a timer inside
// the dialog's own modal loop, one stage after the other, each waiting on what the next one needs:
// the dialog on the screen and ready (`ready`, e.g. the chooser in its folder), a focused widget in
// it, the keyboard given to it (xdotool) until the toolkit says the window has it, then the key,
// pressed through the X server's test extension like a keyboard's, until the dialog has seen it. A
// dialog still open at the deadline is closed, and the test fails saying where the person stopped,
// instead of waiting for ever.
class Person {
 public:
  using Ready = std::function<bool(GtkWidget*)>;
  explicit Person(std::string key, Ready ready = {}) : key_(std::move(key)), ready_(std::move(ready)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
  }
  ~Person() { End(); }

  // The dialog is about to be shown.
  void Begin(wxDialog* dialog) {
    dialog_ = dialog;
    stage_ = Stage::kShown;
    said_.clear();
    seen_ = std::make_shared<bool>(false);
    connected_ = nullptr;
    deadline_ = Clock::now() + std::chrono::seconds(60);
    timer_.Start(10);
  }
  // The dialog has closed. xdotool ends by itself (within its time limit): killed between press and
  // release it would leave the key down.
  void End() {
    timer_.Stop();
    if (helper_ > 0) {
      waitpid(helper_, nullptr, 0);
      helper_ = -1;
    }
    dialog_ = nullptr;
  }
  // Whether the dialog saw the key before it closed.
  bool Pressed() const { return *seen_ && stage_ != Stage::kFailed; }
  std::string Said() const { return said_; }

 private:
  enum class Stage { kShown, kFocusing, kFocused, kPressing, kDone, kFailed };

  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& seen = *static_cast<std::shared_ptr<bool>*>(data);
    if (event->send_event == 0) *seen = true;
    return FALSE;
  }
  static void Forget(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(data); }

  // Answers the helper's exit status once it has ended, -2 while it runs.
  int HelperEnded() {
    int status = 0;
    if (waitpid(helper_, &status, WNOHANG) == 0) return -2;
    helper_ = -1;
    said_ += ReadFile(log_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Run(const std::vector<std::string>& argv) {
    log_ = fs::path(WX_TEST_SCRATCH) / ("person-" + std::to_string(getpid()) + ".log");
    said_ += "$";
    for (const auto& a : argv) said_ += " " + a;
    said_ += "\n";
    helper_ = Start(argv, log_);
  }
  std::string FocusName(GtkWidget* w) const {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w));
    return focus ? G_OBJECT_TYPE_NAME(focus) : "no widget";
  }

  void Tick() {
    if (!dialog_ || stage_ == Stage::kDone || stage_ == Stage::kFailed) return;
    GtkWidget* w = dialog_->GetHandle();  // a message box makes its widget once it is shown
    if (Clock::now() > deadline_) return GiveUp(w, "the dialog is still open at the deadline");
    if (!w || !gtk_widget_get_mapped(w) || !gtk_widget_get_window(w) ||
        !gdk_window_is_viewable(gtk_widget_get_window(w)))
      return;
    if (connected_ != w) {
      g_signal_connect_data(w, "key-press-event", G_CALLBACK(OnKey), new std::shared_ptr<bool>(seen_), Forget,
                            GConnectFlags(0));
      connected_ = w;
    }
    switch (stage_) {
      case Stage::kShown:
        if ((ready_ && !ready_(w)) || !gtk_window_get_focus(GTK_WINDOW(w))) return;
        Run({"timeout", "30", "xdotool", "windowfocus", "--sync",
             std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(w)))});
        stage_ = Stage::kFocusing;
        return;
      case Stage::kFocusing:
        if (const int status = HelperEnded(); status != -2) {
          if (status != 0) return GiveUp(w, "xdotool could not give the dialog the keyboard");
          stage_ = Stage::kFocused;
        }
        return;
      case Stage::kFocused:
        if (!gtk_window_has_toplevel_focus(GTK_WINDOW(w))) return;
        said_ += "the keyboard is in " + FocusName(w) + "\n";
        Run({"timeout", "30", "xdotool", "key", "--clearmodifiers", key_});
        stage_ = Stage::kPressing;
        return;
      case Stage::kPressing:
        if (helper_ > 0) {
          const int status = HelperEnded();
          if (status == -2) return;
          if (status != 0) return GiveUp(w, "xdotool could not press " + key_);
        }
        if (*seen_) stage_ = Stage::kDone;  // the dialog answers it now
        return;
      default:
        return;
    }
  }

  void GiveUp(GtkWidget* w, const std::string& why) {
    const char* stages[] = {"waiting for the dialog to be ready",
                            "giving it the keyboard",
                            "waiting for the window to have the keyboard",
                            "pressing the key",
                            "the key was seen",
                            "failed"};
    ADD_FAILURE() << why << " (" << stages[static_cast<int>(stage_)] << "; key " << key_
                  << (*seen_ ? " seen" : " not seen") << "; keyboard in " << (w ? FocusName(w) : "no window")
                  << ")\n"
                  << said_;
    stage_ = Stage::kFailed;
    timer_.Stop();
    if (w && GTK_IS_DIALOG(w)) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
  }

  std::string key_;
  Ready ready_;
  wxTimer timer_;
  wxDialog* dialog_ = nullptr;
  Stage stage_ = Stage::kShown;
  std::shared_ptr<bool> seen_ = std::make_shared<bool>(false);
  GtkWidget* connected_ = nullptr;
  Clock::time_point deadline_;
  pid_t helper_ = -1;
  fs::path log_;
  std::string said_;
};

// Lends a person to the modal dialogs shown while it lives, after a look at each (`look`).
class PersonAnswers : public wxModalDialogHook {
 public:
  PersonAnswers(Person& person, std::function<void(wxDialog*)> look)
      : person_(person), look_(std::move(look)) {
    Register();
  }

 protected:
  int Enter(wxDialog* dialog) override {
    look_(dialog);
    person_.Begin(dialog);
    return wxID_NONE;  // shown for real; the person answers
  }
  void Exit(wxDialog*) override { person_.End(); }

 private:
  Person& person_;
  std::function<void(wxDialog*)> look_;
};

TEST_F(ViewTest, FolderChooserAndMessageBoxAreTheSystemsWithTheTextsAsked) {
  fw::Window main("TarvStubWindow", 396, 238, "Install");
  main.Show();
  Settle();
  const fs::path start = Scratch() / "home" / "Start Here";
  fs::create_directories(start);
  fw::SelectFolderDialog request;
  request.Title = "Select the folder to install Product in";
  request.ActionButtonCaption = "Install_Here";
  request.CancelButtonCaption = "Stop";
  request.InitialDirectory = fw::FolderItem::ForPath(start.string());
  // The chooser is ready for a key once it shows the folder it was asked to open in.
  auto inStart = [&](GtkWidget* w) {
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(w));
    const bool there = folder && start == folder;
    g_free(folder);
    return there;
  };
  std::string title, action, cancel;
  {
    // Return takes the folder the chooser opened in; Escape cancels.
    Person person("Return", inStart);
    PersonAnswers answers(person, [&](wxDialog* d) {
      title = gtk_window_get_title(GTK_WINDOW(d->GetHandle()));
      action = ButtonCaption(d, GTK_RESPONSE_ACCEPT);
      cancel = ButtonCaption(d, GTK_RESPONSE_CANCEL);
    });
    fw::FolderItemPtr chosen = request.ShowModal();
    EXPECT_TRUE(person.Pressed()) << person.Said();
    EXPECT_EQ(title, request.Title);
    EXPECT_EQ(action, "Install__Here") << "the caption as given, its \"_\" no access key";
    EXPECT_EQ(cancel, "Stop");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->NativePath(), start.string());
  }
  {
    Person person("Escape", inStart);
    PersonAnswers answers(person, [](wxDialog*) {});
    EXPECT_EQ(request.ShowModal(), nullptr);
    EXPECT_TRUE(person.Pressed()) << person.Said();
  }

  std::string message;
  Person person("Return");
  PersonAnswers box(person, [&](wxDialog* d) {
    if (auto* m = dynamic_cast<wxMessageDialog*>(d)) message = FromWx(m->GetMessage());
  });
  fw::MsgBox("Installation complete.\rThank you.");
  EXPECT_TRUE(person.Pressed()) << person.Said();
  EXPECT_EQ(message, "Installation complete.\nThank you.");
}

TEST_F(ViewTest, TheRobotDrivesTheRealWindows) {
  const fs::path script = Scratch() / "robot.txt";
  std::ofstream(script)
      << "# the robot answers on real windows\n"
         "TGatekeeperTranslocationDlg: type AppPathEdit /Applications/App.app, press OKBtn\n"
         "MsgBox: ok\n";
  Env().Set("TARVSTUB_ROBOT", script.string());
  InstallBackend();
  Env().Unset("TARVSTUB_ROBOT");

  fw::Window w("TGatekeeperTranslocationDlg", 600, 237, "Gatekeeper Translocation Issue");
  auto* path = w.Add<fw::TextField>("AppPathEdit", 139, 163, 441, 22);
  auto* ok = w.Add<fw::PushButton>("OKBtn", 500, 196, 80, 20, "OK");
  std::string pressed;
  bool shownWhenAsked = false;
  ok->Action = [&] {
    pressed = "OKBtn";
    shownWhenAsked = View(w).Frame()->IsShown();
    w.Hide();
  };
  w.ShowModal();
  EXPECT_EQ(pressed, "OKBtn");
  EXPECT_TRUE(shownWhenAsked);
  EXPECT_EQ(path->Text(), "/Applications/App.app");
  fw::MsgBox("Done.");

  // A window the script has no answer for fails at once instead of waiting for a person.
  fw::Window other("YesNoDialog", 452, 155, "Confirmation");
  EXPECT_THROW(other.ShowModal(), fw::testing::RobotFailure);
}

}  // namespace
}  // namespace wx_test
