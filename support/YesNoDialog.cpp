#include "support/YesNoDialog.h"

YesNoDialog::YesNoDialog() : fw::Window("YesNoDialog", 452, 155, "Confirmation") {
  Type = 1;
  Resizeable = false;
  // It asks before the user's folder is deleted: what it asks, and what its buttons answer, is read
  // whole, however long the publisher's texts are.
  GrowsToShowTexts = true;
  HasCloseButton = false;

  auto label = [this](const char* name, int top, int height, const char* text) {
    auto* l = Add<fw::Label>(name, 20, top, 412, height, text);
    l->SetAlignment(fw::TextAlign::Left);
    l->SetTextColor(fw::Color{0, 0, 0});
    return l;
  };
  confirmLabel1_ = label("ConfirmLabel1", 14, 20, "Destination folder already exists.");
  confirmLabel2_ = label("ConfirmLabel2", 37, 20, "Delete folder to continue?");
  // The folder path, in blue, over as many lines as it needs.
  confirmLabel3_ = label("ConfirmLabel3", 61, 42, "Target Folder Path");
  confirmLabel3_->SetMultiline(true);
  confirmLabel3_->SetTextColor(fw::Color{0, 0, 255});

  // Cancel answers only to its own press: Escape is bound to no button here.
  cancelBtn_ = Add<fw::PushButton>("CancelBtn", 260, 115, 80, 20, "Cancel");
  cancelBtn_->Action = [this] { CancelBtn_Action(); };
  okBtn_ = Add<fw::PushButton>("OKBtn", 352, 115, 80, 20, "OK");
  okBtn_->SetDefault(true);
  okBtn_->Action = [this] { OKBtn_Action(); };
}

void YesNoDialog::OKBtn_Action() {
  fBtnName = okBtn_->Name();
  Hide();
}

void YesNoDialog::CancelBtn_Action() {
  fBtnName = cancelBtn_->Name();
  Hide();
}
