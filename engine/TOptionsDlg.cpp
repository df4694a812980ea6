/*
 * Builds the fixed-size options dialog with Quit, Continue and ten check boxes. Either button
 * stores its answer in fBtnName and hides the window, so the caller reads fBtnName once the dialog
 * is no longer shown.
 */
#include "engine/TOptionsDlg.h"

TOptionsDlg::TOptionsDlg() : fw::Window("TOptionsDlg", 340, 383, "Select Options") {
  Type = 1;
  Resizeable = false;
  HasCloseButton = false;
  // The buttons come before the check boxes, as their tab order does.
  quitBtn_ = Add<fw::PushButton>("QuitBtn", 148, 343, 80, 20, "Quit");
  quitBtn_->Action = [this] { QuitBtn_Action(); };
  continueBtn_ = Add<fw::PushButton>("ContinueBtn", 240, 343, 80, 20, "Continue");
  continueBtn_->SetDefault(true);
  continueBtn_->Action = [this] { ContinueBtn_Action(); };
  for (int i = 0; i < kCount; ++i)
    boxes_[i] = Add<fw::CheckBox>("OptionCheckBox", 20, 14 + 32 * i, 300, 20, "Untitled", i);
}

// Indices outside 0 to kCount-1, such as -1 or 10, give nullptr instead of reading past boxes_.
fw::CheckBox* TOptionsDlg::OptionCheckBox(int index) const {
  return index >= 0 && index < kCount ? boxes_[index] : nullptr;
}

void TOptionsDlg::QuitBtn_Action() {
  fBtnName = "Quit";
  Hide();
}

void TOptionsDlg::ContinueBtn_Action() {
  fBtnName = "OKBtn";
  Hide();
}
