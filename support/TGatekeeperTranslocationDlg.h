// The quarantine repair window, offered when the application runs from a translocated copy: it asks
// for the application's path and an administrator password, and the answer is the name of the
// button that closed it, "OKBtn" or "CancelBtn". A new instance serves one showing.
#pragma once

#include <string>

#include "support/platform/Window.h"

class TGatekeeperTranslocationDlg : public fw::Window {
 public:
  TGatekeeperTranslocationDlg();

  std::string fBtnName;

  fw::Label* Label1() const { return label1_; }
  fw::Label* Label2() const { return label2_; }
  fw::Label* Label3() const { return label3_; }
  fw::TextField* AppPathEdit() const { return appPathEdit_; }
  fw::TextField* AdminPasswordEdit() const { return adminPasswordEdit_; }
  fw::PushButton* CancelBtn() const { return cancelBtn_; }
  fw::PushButton* OKBtn() const { return okBtn_; }

  void CancelBtn_Action();
  void OKBtn_Action();

 private:
  fw::Label* label1_;
  fw::Label* label2_;
  fw::Label* label3_;
  fw::TextField* appPathEdit_;
  fw::TextField* adminPasswordEdit_;
  fw::PushButton* cancelBtn_;
  fw::PushButton* okBtn_;
};

namespace ViewConst {
// The repair step of a translocated start: the window, on OK the removal of the quarantine attribute
// from the application the user names (with sudo, the password on its standard input), then Quit
// with code 0 whichever button closed the window.
void RepairTranslocatedStart();
}  // namespace ViewConst
