// The support library's message window: a multi-line text above up to three buttons. The answer
// is the caption of the button that closed it.
#pragma once

#include <string>

#include "support/platform/Window.h"

class MessageModal : public fw::Window {
 public:
  MessageModal();

  // The one shared instance, made on first use and kept for the life of the process.
  static MessageModal& Shared();

  // Design geometry.
  static constexpr int kWidth = 572, kHeight = 243;
  static constexpr int kButtonTop = 203, kBtn1Left = 288, kBtn2Left = 380, kBtn3Left = 472;

  std::string fBtnName;
  bool fIsInfoDialog = false;

  fw::Label* MessageText() const { return messageText_; }
  fw::PushButton* Btn1() const { return btn1_; }
  fw::PushButton* Btn2() const { return btn2_; }
  fw::PushButton* Btn3() const { return btn3_; }

  void Btn1_Action() { Answer(*btn1_); }
  void Btn2_Action() { Answer(*btn2_); }
  void Btn3_Action() { Answer(*btn3_); }

 private:
  void Answer(const fw::PushButton& button);

  fw::Label* messageText_;
  fw::PushButton* btn1_;
  fw::PushButton* btn2_;
  fw::PushButton* btn3_;
};
