// The retained model: geometry with edge locks, key dispatch, radio groups, registry, menus.
#include <atomic>
#include <chrono>
#include <thread>

#include "support/platform/Backend.h"
#include "tests/platform/CloseRequestWindow.h"
#include "tests/platform/TestSupport.h"

namespace {

using platform_test::CloseCase;
using platform_test::CloseRequestWindow;
using platform_test::PlatformTest;

// Adds nothing to PlatformTest; it only gives the model's cases a suite name of their own.
class ModelTest : public PlatformTest {};

struct LockCase {
  const char* name;
  fw::Locks locks;
  int left, top, width, height;  // after the window grows by 50 x 30
};

TEST_F(ModelTest, EdgeLocksMoveAndStretchControlsWhenTheWindowIsResized) {
  // Each window grows from 300 x 200 to 350 x 230, by 50 wide and 30 tall. The third flag without
  // the first moves left from 10 to 60; with the first it stretches width from 100 to 150. The
  // fourth flag without the second moves top from 20 to 50; with both, height goes from 40 to 70.
  // With no flag set, the control stays where it was designed.
  const LockCase cases[] = {
      {"left-top (default)", {true, true, false, false}, 10, 20, 100, 40},
      {"right only", {false, true, true, false}, 60, 20, 100, 40},
      {"left and right", {true, true, true, false}, 10, 20, 150, 40},
      {"bottom only", {true, false, false, true}, 10, 50, 100, 40},
      {"top and bottom", {true, true, false, true}, 10, 20, 100, 70},
      {"all four", {true, true, true, true}, 10, 20, 150, 70},
      {"none", {false, false, false, false}, 10, 20, 100, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each case, so no geometry from an earlier case carries over.
    fw::Window w("LockWindow", 300, 200, "Locks");
    auto* area = w.Add<fw::TextArea>("Area", 10, 20, 100, 40);
    area->SetLockEdges(c.locks);
    w.SetSize(350, 230);
    EXPECT_EQ(area->Left(), c.left);
    EXPECT_EQ(area->Top(), c.top);
    EXPECT_EQ(area->Width(), c.width);
    EXPECT_EQ(area->Height(), c.height);
    // Shrinking back restores the design geometry exactly.
    w.SetSize(300, 200);
    EXPECT_EQ(area->Left(), 10);
    EXPECT_EQ(area->Top(), 20);
    EXPECT_EQ(area->Width(), 100);
    EXPECT_EQ(area->Height(), 40);
  }
}

TEST_F(ModelTest, ReturnPressesTheDefaultButtonAndEscapeTheCancelButtonOnlyWhenUsable) {
  fw::Window w("KeyWindow", 300, 200, "Keys");
  auto* ok = w.Add<fw::PushButton>("OKBtn", 10, 10, 80, 20, "OK");
  auto* cancel = w.Add<fw::PushButton>("CancelBtn", 100, 10, 80, 20, "Cancel");
  // Each action appends to one string, so the check sees both which buttons ran and in what order.
  std::string pressed;
  ok->Action = [&] { pressed += "ok;"; };
  cancel->Action = [&] { pressed += "cancel;"; };

  // With no default or cancel button marked yet, Return and Escape have nothing to press.
  w.HandleKey(fw::Key::Return);
  w.HandleKey(fw::Key::Escape);
  EXPECT_EQ(pressed, "") << "no default or cancel button yet";

  ok->SetDefault(true);
  cancel->SetCancel(true);
  w.HandleKey(fw::Key::Return);
  w.HandleKey(fw::Key::Escape);
  EXPECT_EQ(pressed, "ok;cancel;");

  pressed.clear();
  ok->SetEnabled(false);
  cancel->SetVisible(false);
  w.HandleKey(fw::Key::Return);
  w.HandleKey(fw::Key::Escape);
  // Push and UserClick are called directly as well, so the usability check is shown to hold for
  // every way of pressing, not only for keys.
  ok->Push();
  cancel->UserClick();
  EXPECT_EQ(pressed, "") << "a disabled or hidden button cannot be pressed";
}

// A close request from the window system: the close button (a main window's Quit), else the
// cancel button, pressed when usable; refused otherwise, and the window stays.
class CloseRequestTest : public PlatformTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRequestTest, PressesTheCloseOrCancelButtonOrIsRefused) {
  const CloseCase& c = GetParam();
  // pressed refers to the helper's own record, so it reflects whatever the close request ran.
  CloseRequestWindow closing(c);
  fw::Window& w = closing.window;
  const std::string& pressed = closing.pressed;
  w.Show();
  // An empty expected name, tested by its first character, means the request must be refused and
  // return false.
  EXPECT_EQ(w.RequestClose(), *c.pressed != 0);
  EXPECT_EQ(pressed, c.pressed);
  if (*c.pressed == 0) {
    EXPECT_TRUE(w.Visible()) << "a refused close leaves the window";
  }
  // Exactly one "close" event must be written, naming the pressed button or carrying refused:
  // true.
  auto events = Session().Events("close");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["class"], "CloseWindow");
  if (*c.pressed) {
    EXPECT_EQ(events[0]["pressed"], c.pressed);
  } else {
    EXPECT_EQ(events[0]["refused"], true);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseRequestTest,
                         ::testing::Values(CloseCase{"QuitButton", true, true, true, "QuitBtn"},
                                           CloseCase{"QuitButtonDisabled", true, true, false, ""},
                                           CloseCase{"CancelButton", false, true, true, "CancelBtn"},
                                           CloseCase{"CancelButtonHidden", false, true, false, ""},
                                           CloseCase{"NoButton", false, false, true, ""}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                           // Each case's name becomes the test's suffix, so every name must be
                           // unique and made only of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(ModelTest, RadioButtonsOfOneWindowFormOneGroup) {
  fw::Window a("ChoiceWindow", 300, 200, "A");
  fw::Window b("ChoiceWindow", 300, 200, "B");
  std::vector<fw::RadioButton*> radios;
  for (int i = 0; i < 3; ++i)
    radios.push_back(a.Add<fw::RadioButton>("Choice", 10, 10 + 20 * i, 100, 20, "c", i));
  auto* other = b.Add<fw::RadioButton>("Choice", 10, 10, 100, 20, "c", 0);
  auto* box = a.Add<fw::CheckBox>("Option", 10, 80, 100, 20, "o", 0);
  // These are set first so the test can show that selecting within window a's group clears neither
  // b's radio button nor the check box.
  other->SetValue(true);
  box->SetValue(true);

  radios[0]->SetValue(true);
  // radios[0] was set in code, and a user click on radios[2] still clears it, along with every
  // other member of a's group.
  radios[2]->UserClick();
  EXPECT_FALSE(radios[0]->Value());
  EXPECT_FALSE(radios[1]->Value());
  EXPECT_TRUE(radios[2]->Value());
  EXPECT_TRUE(other->Value()) << "another window's group is untouched";
  EXPECT_TRUE(box->Value());
  box->UserClick();
  EXPECT_FALSE(box->Value()) << "a click toggles a check box";
}

TEST_F(ModelTest, FindAddressesArrayMembersByIndex) {
  fw::Window w("ArrayWindow", 300, 200, "Arrays");
  auto* plain = w.Add<fw::PushButton>("OKBtn", 0, 0, 10, 10, "OK");
  auto* first = w.Add<fw::CheckBox>("Option", 0, 0, 10, 10, "a", 0);
  auto* second = w.Add<fw::CheckBox>("Option", 0, 0, 10, 10, "b", 1);
  EXPECT_EQ(w.Find("OKBtn"), plain);
  EXPECT_EQ(w.Find("Option", 1), second);
  EXPECT_EQ(w.Find("Option", 0), first);
  // With no index given, Find returns the member at index 0.
  EXPECT_EQ(w.Find("Option"), first);
  // An index past the last member gives nullptr, just as an unknown name does.
  EXPECT_EQ(w.Find("Option", 2), nullptr);
  EXPECT_EQ(w.Find("Missing"), nullptr);
}

TEST_F(ModelTest, WindowRegistryFollowsCreationAndDestruction) {
  // Counts are taken relative to the registry's size at the start, so the test does not depend on
  // how many windows already exist.
  size_t before = fw::Window::All().size();
  auto a = std::make_unique<fw::Window>("A", 10, 10, "");
  auto b = std::make_unique<fw::Window>("B", 10, 10, "");
  ASSERT_EQ(fw::Window::All().size(), before + 2);
  // A new window is appended, so a sits at the old size and b right after it.
  EXPECT_EQ(fw::Window::All()[before], a.get());
  a.reset();
  ASSERT_EQ(fw::Window::All().size(), before + 1);
  // Destroying a removes it, and b becomes the last entry.
  EXPECT_EQ(fw::Window::All().back(), b.get());
}

TEST_F(ModelTest, ForUserIsFalseForWindowsNobodyCanSee) {
  fw::Window w("Invisible", 0, 0, "");
  EXPECT_FALSE(w.ForUser());
  w.SetSize(200, 100);
  EXPECT_TRUE(w.ForUser());
  w.SetLeft(-300);
  // With left at -300 and width 200, the right edge is at -100, so no part of the window is on
  // screen.
  EXPECT_FALSE(w.ForUser());
}

TEST_F(ModelTest, MenuBarFindsNestedItemsAndTheQuitItemQuitsWithZero) {
  fw::MenuBar bar;
  auto* file = bar.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"));
  file->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
  auto* edit = bar.AddMenu(std::make_unique<fw::MenuItem>("EditMenu", "&Edit"));
  // A caption of "-" makes the item a separator.
  auto* sep = edit->Add(std::make_unique<fw::MenuItem>("UntitledMenu1", "-"));
  EXPECT_TRUE(sep->IsSeparator());
  EXPECT_EQ(bar.Child("EditMenu"), edit);
  EXPECT_EQ(bar.Child("FileQuit"), nullptr) << "Child looks at menus only";
  ASSERT_NE(bar.FindItem("FileQuit"), nullptr);
  EXPECT_EQ(bar.FindItem("FileQuit")->Shortcut(), "Cmd+Q");

  // Choosing a menu that is not a quit item requests nothing.
  edit->Choose();
  EXPECT_FALSE(fw::QuitRequested());
  bar.FindItem("FileQuit")->Choose();
  EXPECT_TRUE(fw::QuitRequested());
  EXPECT_EQ(fw::ExitCode(), 0);
}

TEST_F(ModelTest, PictureKeepsPixelsAndRejectsOutsideAccess) {
  // Valid coordinates run from 0 to 2 across and 0 to 1 down, so x = 3 and y = -1 both throw, and
  // a zero width is rejected at construction.
  fw::Picture p(3, 2);
  p.SetPixel(2, 1, fw::Color::FromRgb(0x123456));
  EXPECT_EQ(p.Pixel(2, 1).Rgb(), 0x123456u);
  EXPECT_THROW(p.Pixel(3, 0), std::out_of_range);
  EXPECT_THROW(p.SetPixel(0, -1, {}), std::out_of_range);
  EXPECT_THROW(fw::Picture(0, 5), std::invalid_argument);
}

// A backend that records what the model tells it.
class RecordingBackend : public fw::Backend {
 public:
  // The window and control hooks each append one line in call order; the other overrides do
  // nothing.
  std::vector<std::string> log;
  const char* Name() const override { return "recording"; }
  void WindowShown(fw::Window& w) override { log.push_back("shown " + w.ClassName()); }
  void WindowHidden(fw::Window& w) override { log.push_back("hidden " + w.ClassName()); }
  void WindowDestroyed(fw::Window& w) override { log.push_back("destroyed " + w.ClassName()); }
  void WindowChanged(fw::Window&, const char* p) override { log.push_back(std::string("window ") + p); }
  void ControlAdded(fw::Control& c) override { log.push_back("added " + c.Name()); }
  void ControlChanged(fw::Control& c, const char* p) override { log.push_back(c.Name() + " " + p); }
  void Refresh(fw::Window&) override {}
  void FocusWindow(fw::Window&) override {}
  void MenuBarSet(fw::MenuBar*) override {}
  void WaitForEvents(fw::Window*, int) override {}
  void PumpEvents() override {}
  void MsgBox(const std::string&) override {}
  fw::FolderItemPtr SelectFolder(fw::SelectFolderDialog&) override { return nullptr; }
};

TEST_F(ModelTest, EveryPropertyChangeReachesTheBackend) {
  auto owned = std::make_unique<RecordingBackend>();
  // SetBackend takes ownership, so a raw pointer is kept to read the log afterwards.
  RecordingBackend* backend = owned.get();
  fw::SetBackend(std::move(owned));
  {
    // The inner scope makes the window's destructor run before the check, which produces the
    // "destroyed Recorded" entry.
    fw::Window w("Recorded", 100, 100, "t");
    auto* label = w.Add<fw::Label>("MessageLabel", 0, 0, 10, 10, "design text");
    label->SetText("x");
    label->SetVisible(false);
    w.SetTitle("u");
    w.Show();
    w.Hide();
    EXPECT_EQ(label->Text(), "x");
  }
  // The label's design text is not logged as a change: adding it gives only "added MessageLabel".
  std::vector<std::string> expected = {"added MessageLabel", "MessageLabel text", "MessageLabel visible",
                                       "window title",       "shown Recorded",    "hidden Recorded",
                                       "destroyed Recorded"};
  EXPECT_EQ(backend->log, expected);
}

// A backend whose wake-up, on a worker thread, lasts until the swap that replaces it has returned,
// or a fifth of a second when the swap waits for it. Globals only: the object may be gone.
std::atomic<bool> gInWake{false}, gWakeEntered{false}, gSwapReturned{false}, gFreedDuringWake{false},
    gFreed{false};

class SlowWakeBackend : public RecordingBackend {
 public:
  // The destructor reads the globals to record whether it ran while Wake was still in progress.
  ~SlowWakeBackend() override {
    if (gInWake) gFreedDuringWake = true;
    gFreed = true;
  }
  // Wake spins until the swap has returned, or for at most 200 ms. So a SetBackend that waits for
  // the wake-up does not deadlock with it.
  void Wake() override {
    gInWake = true;
    gWakeEntered = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!gSwapReturned && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    gInWake = false;
  }
};

TEST_F(ModelTest, ABackendSwappedWhileAWorkerWakesItIsFreedOnlyOnceTheWakeUpHasEnded) {
  fw::SetBackend(std::make_unique<SlowWakeBackend>());
  // What a transfer ending on its worker thread does.
  std::thread worker([] { fw::Post([] {}); });
  while (!gWakeEntered) std::this_thread::yield();
  std::thread swapper([] {
    // If SetBackend freed the old backend at once, it would do so with gInWake still true, and the
    // destructor would set gFreedDuringWake.
    fw::SetBackend(fw::MakeHeadlessBackend({}));
    gSwapReturned = true;
  });
  worker.join();
  swapper.join();
  // Once both threads have joined, the old backend must really have been freed, not merely kept
  // alive.
  EXPECT_TRUE(gFreed);
  EXPECT_FALSE(gFreedDuringWake) << "the old backend was freed while a worker was waking it";
}

}  // namespace
