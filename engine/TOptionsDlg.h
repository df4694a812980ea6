// The options dialog: one check box per extra component, Quit and Continue. The answer is "OKBtn"
// after Continue, "Quit" after Quit.
#pragma once

#include <string>

#include "support/platform/Platform.h"

class TOptionsDlg : public fw::Window {
 public:
  static constexpr int kCount = 10;  // members of the OptionCheckBox array

  TOptionsDlg();

  std::string fBtnName;

  fw::PushButton* QuitBtn() const { return quitBtn_; }
  fw::PushButton* ContinueBtn() const { return continueBtn_; }
  // Member i (0 to 9) of the check-box array; nullptr outside it.
  fw::CheckBox* OptionCheckBox(int index) const;

  void QuitBtn_Action();
  void ContinueBtn_Action();

 private:
  fw::PushButton* quitBtn_;
  fw::PushButton* continueBtn_;
  fw::CheckBox* boxes_[kCount];
};
