// The main window's construction, its control handlers and the accessors of its menu bar.
#include "installer/TarvStubWindow.h"

#include "installer/MenuBar1.h"
#include "support/ViewConst.h"

namespace {

TarvStubWindow* gImplicitInstance = nullptr;

// The designed layout locks no control to a window edge.
template <class T>
T* Unlocked(T* control) {
  control->SetLockEdges(fw::Locks{false, false, false, false});
  return control;
}

}  // namespace

TarvStubWindow* MainWindow() {
  return gImplicitInstance;
}

TarvStubWindow::TarvStubWindow() : fw::Window("TarvStubWindow", 396, 238, "Install") {
  gImplicitInstance = this;

  // Layout: the menu bar first, then the designed properties.
  SetMenuBar(MenuBar1());
  MinWidth = 64;
  MinHeight = 64;
  MaxWidth = 32000;
  MaxHeight = 32000;
  Resizeable = false;
  HasCloseButton = false;
  Type = 1;
  // The publisher's texts (the buttons' captions above all) are read whole, however long.
  GrowsToShowTexts = true;
  HasBackgroundColor = true;
  BackgroundColor = fw::Color::FromRgb(0xFFFFFF);

  // Controls, in their designed order.
  QuitBtn = Unlocked(Add<fw::PushButton>("QuitBtn", 204, 198, 80, 20, "Quit"));
  QuitBtn->Action = [this] { QuitBtn_Action(); };
  // Without a menu bar of the system's own, the window manager's close is the other way to quit.
  SetCloseButton(QuitBtn);

  InstallBtn = Unlocked(Add<fw::PushButton>("InstallBtn", 296, 198, 80, 20, "Install"));
  InstallBtn->SetDefault(true);
  InstallBtn->Action = [this] { InstallBtn_Action(); };

  MessageLabel = Unlocked(Add<fw::Label>("MessageLabel", 96, 14, 204, 77, ""));
  MessageLabel->SetMultiline(true);
  MessageLabel->SetTextColor(fw::Color::FromRgb(0x000000));

  ProgressBar1 = Unlocked(Add<fw::ProgressBar>("ProgressBar1", 37, 198, 155, 20));
  ProgressBar1->SetMaximum(100);
  ProgressBar1->SetValue(0);
  ProgressBar1->SetVisible(false);

  URLLabel = Unlocked(Add<fw::Label>("URLLabel", 20, 104, 356, 20, "URL"));
  URLLabel->SetAlignment(fw::TextAlign::Center);
  URLLabel->SetTextColor(fw::Color::FromRgb(0x0000FF));
  URLLabel->SetUnderline(true);
  URLLabel->SetVisible(false);
  URLLabel->MouseDown = [this](int x, int y) { return URLLabel_MouseDown(x, y); };

  PictureCanvas = Unlocked(Add<fw::Canvas>("PictureCanvas", 20, 12, 64, 64));
  PictureCanvas->SetVisible(false);

  LogoCanvas = Unlocked(Add<fw::Canvas>("LogoCanvas", 312, 12, 64, 64));
  LogoCanvas->SetVisible(false);

  CopyrightLabel = Unlocked(Add<fw::Label>("CopyrightLabel", 20, 226, 356, 12, ""));
  CopyrightLabel->SetFontSize(9);
  CopyrightLabel->SetTextColor(fw::Color::FromRgb(0x000000));
  CopyrightLabel->SetVisible(false);

  InfoBtn = Unlocked(Add<fw::PushButton>("InfoBtn", 20, 198, 80, 20, "Info"));
  InfoBtn->SetVisible(false);
  InfoBtn->Action = [this] { InfoBtn_Action(); };

  // The designed window is visible once created; the start-up may hide it again.
  Show();
}

TarvStubWindow::~TarvStubWindow() {
  if (gImplicitInstance == this) gImplicitInstance = nullptr;
}

void TarvStubWindow::QuitBtn_Action() {
  fw::Quit(0);
}

void TarvStubWindow::InstallBtn_Action() {
  // A second press must not start a second installation while the first one runs its dialogs.
  InstallBtn->SetEnabled(false);
  OKBtnClicked();
  fw::Quit(0);
}

// The whole label is the link: where the click fell does not matter.
bool TarvStubWindow::URLLabel_MouseDown([[maybe_unused]] int x, [[maybe_unused]] int y) {
  if (fURLActual.empty()) return false;
  std::string url = fURLActual;
  if (ViewConst::Pos("http", url) == 0) url = "http://" + url;
  fw::ShowURL(url);
  return false;
}

void TarvStubWindow::InfoBtn_Action() {
  InfoBtnClicked();
}

// ---------------------------------------------------------------- menu items
namespace {
fw::MenuItem* ItemOf(const fw::Window& w, const char* name) {
  return w.Menus() ? w.Menus()->FindItem(name) : nullptr;
}
}  // namespace

fw::MenuItem* TarvStubWindow::EditMenu() const {
  return Menus() ? Menus()->Child("EditMenu") : nullptr;
}
fw::MenuItem* TarvStubWindow::EditSelectAll() const {
  return ItemOf(*this, "EditSelectAll");
}
fw::MenuItem* TarvStubWindow::UntitledMenu0() const {
  return ItemOf(*this, "UntitledMenu0");
}
fw::MenuItem* TarvStubWindow::EditClear() const {
  return ItemOf(*this, "EditClear");
}
fw::MenuItem* TarvStubWindow::EditPaste() const {
  return ItemOf(*this, "EditPaste");
}
fw::MenuItem* TarvStubWindow::EditCopy() const {
  return ItemOf(*this, "EditCopy");
}
fw::MenuItem* TarvStubWindow::EditCut() const {
  return ItemOf(*this, "EditCut");
}
fw::MenuItem* TarvStubWindow::UntitledMenu1() const {
  return ItemOf(*this, "UntitledMenu1");
}
fw::MenuItem* TarvStubWindow::EditUndo() const {
  return ItemOf(*this, "EditUndo");
}
fw::MenuItem* TarvStubWindow::FileMenu() const {
  return Menus() ? Menus()->Child("FileMenu") : nullptr;
}
fw::MenuItem* TarvStubWindow::FileQuit() const {
  return ItemOf(*this, "FileQuit");
}
