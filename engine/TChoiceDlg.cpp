#include "engine/TChoiceDlg.h"

TChoiceDlg::TChoiceDlg() : fw::Window("TChoiceDlg", 340, 383, "Pick One Choice") {
  Type = 1;
  Resizeable = false;
  HasCloseButton = false;
  // The radio buttons come first, in index order: that is also their tab order.
  for (int i = 0; i < kCount; ++i)
    radios_[i] = Add<fw::RadioButton>("ChoiceRadio", 20, 14 + 32 * i, 300, 20, "Untitled", i);
  // Neither button answers Escape: only a press on Quit gives up.
  quitBtn_ = Add<fw::PushButton>("QuitBtn", 148, 343, 80, 20, "Quit");
  quitBtn_->Action = [this] { QuitBtn_Action(); };
  continueBtn_ = Add<fw::PushButton>("ContinueBtn", 240, 343, 80, 20, "Continue");
  continueBtn_->SetDefault(true);
  continueBtn_->Action = [this] { ContinueBtn_Action(); };
}

fw::RadioButton* TChoiceDlg::ChoiceRadio(int index) const {
  return index >= 0 && index < kCount ? radios_[index] : nullptr;
}

void TChoiceDlg::QuitBtn_Action() {
  fBtnName = "Quit";
  Hide();
}

void TChoiceDlg::ContinueBtn_Action() {
  fBtnName = "OKBtn";
  Hide();
}
