// The message window, its sizing to the length of a text, and the modal-show functions.
#include "support/MessageModal.h"

#include "support/ViewConst.h"

MessageModal::MessageModal() : fw::Window("MessageModal", kWidth, kHeight, "Error Message") {
  Type = 1;
  Resizeable = false;
  HasCloseButton = false;

  messageText_ = Add<fw::Label>("MessageText", 20, 14, 532, 177, "Label:");
  messageText_->SetMultiline(true);
  messageText_->SetAlignment(fw::TextAlign::Left);
  messageText_->SetTextColor(fw::Color{0, 0, 0});
  messageText_->SetFontSize(12);

  auto button = [this](const char* name, int left, void (MessageModal::*handler)()) {
    auto* b = Add<fw::PushButton>(name, left, kButtonTop, 80, 20, name);
    b->SetFontSize(12);
    b->Action = [this, handler] { (this->*handler)(); };
    return b;
  };
  btn1_ = button("Btn1", kBtn1Left, &MessageModal::Btn1_Action);
  btn2_ = button("Btn2", kBtn2Left, &MessageModal::Btn2_Action);
  btn3_ = button("Btn3", kBtn3Left, &MessageModal::Btn3_Action);
}

MessageModal& MessageModal::Shared() {
  // Never destroyed: the process may end while the window is still in use.
  static MessageModal* shared = new MessageModal();
  return *shared;
}

void MessageModal::Answer(const fw::PushButton& button) {
  fBtnName = button.Caption();
  Hide();
}

namespace ViewConst {

namespace {

struct SizeChange {
  int height = 0;  // window height, text height, top of the buttons
  int width = 0;   // window width, text width, left of the buttons
};

// The change that fits the window to a text, by the text's length in characters.
SizeChange ChangeFor(const std::string& text) {
  const int length = Len(text);
  if (length < 40 && Pos(gLineBreak, text) == 0) return {-150, -250};
  if (length < 200) return {-50, -60};
  if (length > 600) return {200, 0};
  if (length > 400) return {100, 0};
  return {};
}

void Apply(MessageModal& window, SizeChange change, bool moveButtons) {
  window.SetSize(window.Width() + change.width, window.Height() + change.height);
  fw::Label& text = *window.MessageText();
  text.SetWidth(text.Width() + change.width);
  text.SetHeight(text.Height() + change.height);
  for (fw::PushButton* button : {window.Btn1(), window.Btn2(), window.Btn3()}) {
    button->SetTop(button->Top() + change.height);
    if (moveButtons) button->SetLeft(button->Left() + change.width);
  }
}

}  // namespace

void MessageModalStartSize(MessageModal& window, const std::string& text) {
  Apply(window, ChangeFor(text), true);
  // Visible buttons move into the places of hidden ones, from the right.
  if (!window.Btn3()->Visible()) {
    window.Btn2()->SetLeft(window.Btn3()->Left());
    window.Btn1()->SetLeft(window.Btn2()->Left());
  }
  if (!window.Btn2()->Visible()) window.Btn1()->SetLeft(window.Btn2()->Left());
}

void MessageModalEndSize(MessageModal& window, const std::string& text) {
  SizeChange change = ChangeFor(text);
  Apply(window, {-change.height, -change.width}, false);
  window.Btn1()->SetLeft(MessageModal::kBtn1Left);
  window.Btn2()->SetLeft(MessageModal::kBtn2Left);
  window.Btn3()->SetLeft(MessageModal::kBtn3Left);
}

void ModalScriptShow(fw::Window& window) { window.ShowModal(); }

void DoShowModal(fw::Window& window) {
  if (gPresentTopLeft) {
    window.SetTop(40);
    window.SetLeft(5);
  }
  window.ShowModal();
}

}  // namespace ViewConst
