// The modal window that shows a long plain text (notes, agreement, information, release notes) in a
// read-only text area, with a Quit button and an accept button below it.
#pragma once

#include <string>

#include "support/platform/Platform.h"

class LicenseAgreementWindow : public fw::Window {
 public:
  LicenseAgreementWindow();

  // The name of the button that closed the window: "OKBtn" or "QuitBtn".
  std::string fBtnName;

  fw::TextArea* AgreementEdit;
  fw::PushButton* QuitBtn;
  fw::PushButton* OKBtn;

  void QuitBtn_Action();
  void OKBtn_Action();
};
