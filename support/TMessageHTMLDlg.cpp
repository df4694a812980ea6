#include "support/TMessageHTMLDlg.h"

TMessageHTMLDlg::TMessageHTMLDlg() : fw::Window("TMessageHTMLDlg", 762, 511, "Message") {
  Type = 1;
  Resizeable = true;
  HasCloseButton = false;
  MinWidth = 64;
  MinHeight = 64;
  MaxWidth = 32000;
  MaxHeight = 32000;

  // The viewer takes whatever the window gains or loses; the buttons keep their corner. The Edit
  // menu items act on the viewer through the framework's standard handling when it has the focus.
  viewer_ = Add<fw::HTMLViewer>("MyHTMLViewer", 0, 0, 762, 460);
  viewer_->SetLockEdges(fw::Locks{true, true, true, true});

  const fw::Locks corner{false, false, true, true};
  continueBtn_ = Add<fw::PushButton>("ContinueBtn", 642, 472, 100, 22, "Continue");
  continueBtn_->SetLockEdges(corner);
  continueBtn_->SetDefault(true);
  continueBtn_->Action = [this] { ContinueBtn_Action(); };

  quitBtn_ = Add<fw::PushButton>("QuitBtn", 530, 472, 100, 22, "Quit");
  quitBtn_->SetLockEdges(corner);
  quitBtn_->SetCancel(true);
  quitBtn_->Action = [this] { QuitBtn_Action(); };
}

void TMessageHTMLDlg::ContinueBtn_Action() {
  fBtnName = continueBtn_->Name();
  Hide();
}

void TMessageHTMLDlg::QuitBtn_Action() {
  fBtnName = quitBtn_->Name();
  Hide();
}
