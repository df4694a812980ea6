// The choice dialog: one radio button per variant of the product, Quit and Continue. The answer is
// "OKBtn" after Continue, "Quit" after Quit.
#pragma once

#include <string>

#include "support/platform/Platform.h"

class TChoiceDlg : public fw::Window {
 public:
  static constexpr int kCount = 10;  // members of the ChoiceRadio array

  TChoiceDlg();

  std::string fBtnName;

  // Member i (0 to 9) of the radio-button array; nullptr outside it.
  fw::RadioButton* ChoiceRadio(int index) const;
  fw::PushButton* QuitBtn() const { return quitBtn_; }
  fw::PushButton* ContinueBtn() const { return continueBtn_; }

  void QuitBtn_Action();
  void ContinueBtn_Action();

 private:
  fw::RadioButton* radios_[kCount];
  fw::PushButton* quitBtn_;
  fw::PushButton* continueBtn_;
};
