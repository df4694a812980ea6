/*
 * Builds the modal window for a long plain text: a read-only, vertically scrolling text area that
 * grows with the window, and Quit and accept buttons that stay at the bottom right. Each button
 * stores its own name in fBtnName and hides the window, so the caller learns after ShowModal which
 * button closed it.
 */
#include "engine/LicenseAgreementWindow.h"

LicenseAgreementWindow::LicenseAgreementWindow()
    : fw::Window("LicenseAgreementWindow", 690, 410, "License Agreement") {
  MinWidth = 690;
  MinHeight = 410;
  MaxWidth = 32000;
  MaxHeight = 32000;
  Resizeable = true;
  HasCloseButton = false;
  HasBackgroundColor = false;
  Type = 1;

  AgreementEdit = Add<fw::TextArea>("AgreementEdit", 20, 14, 650, 344);
  AgreementEdit->SetLockEdges({true, true, true, true});
  AgreementEdit->SetMultiline(true);
  AgreementEdit->ReadOnly = true;
  AgreementEdit->HasBorder = true;
  AgreementEdit->HasVerticalScrollbar = true;
  AgreementEdit->HasHorizontalScrollbar = false;

  QuitBtn = Add<fw::PushButton>("QuitBtn", 498, 370, 80, 20, "Quit");
  QuitBtn->SetLockEdges({false, false, true, true});
  QuitBtn->Action = [this] { QuitBtn_Action(); };

  OKBtn = Add<fw::PushButton>("OKBtn", 590, 370, 80, 20, "I Agree");
  OKBtn->SetLockEdges({false, false, true, true});
  OKBtn->SetDefault(true);
  OKBtn->Action = [this] { OKBtn_Action(); };
}

void LicenseAgreementWindow::QuitBtn_Action() {
  // The name is stored before Hide so that it is already set when ShowModal returns.
  fBtnName = QuitBtn->Name();
  Hide();
}

void LicenseAgreementWindow::OKBtn_Action() {
  fBtnName = OKBtn->Name();
  Hide();
}
