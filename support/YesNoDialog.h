// The confirmation window asked before an existing destination folder is deleted. The answer is
// the name of the button that closed it: "OKBtn" or "CancelBtn".
#pragma once

#include <string>

#include "support/platform/Window.h"

class YesNoDialog : public fw::Window {
 public:
  YesNoDialog();

  std::string fBtnName;

  fw::PushButton* OKBtn() const { return okBtn_; }
  fw::PushButton* CancelBtn() const { return cancelBtn_; }
  fw::Label* ConfirmLabel1() const { return confirmLabel1_; }
  fw::Label* ConfirmLabel2() const { return confirmLabel2_; }
  fw::Label* ConfirmLabel3() const { return confirmLabel3_; }

  void OKBtn_Action();
  void CancelBtn_Action();

 private:
  fw::Label* confirmLabel1_;
  fw::Label* confirmLabel2_;
  fw::Label* confirmLabel3_;
  fw::PushButton* cancelBtn_;
  fw::PushButton* okBtn_;
};
