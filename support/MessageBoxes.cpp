// The message boxes on top of the message window: the pending error, the information box and the
// yes/no questions.
#include <memory>

#include "support/GlobalsZu.h"
#include "support/MessageModal.h"
#include "support/ViewConst.h"

namespace {

// The shared window with one "OK" button at the right-hand place.
void ShowWithOk(MessageModal& window, const std::string& text, bool isInfo) {
  window.MessageText()->SetText(text);
  window.fIsInfoDialog = isInfo;
  window.Btn1()->SetVisible(false);
  window.Btn2()->SetVisible(false);
  window.Btn3()->SetCaption("OK");
  window.Btn3()->SetDefault(true);
  window.Btn3()->SetVisible(true);
  ViewConst::DoShowModal(window);
}

}  // namespace

void PoseConflictDialog() {
  using namespace GlobalsZu;
  if (gConflictType == 0) return;
  std::string text = gErrorString;
  if (gConflictType != 999) {
    text = MyGetString(gConflictType);
    if (text.empty()) text = MyGetString(-1);
  }
  ShowWithOk(MessageModal::Shared(), text, false);
}

void ZuPoseInfoDialog(const std::string& text) {
  MessageModal& window = MessageModal::Shared();
  window.SetTitle("Information Message");
  ShowWithOk(window, text, true);
  GlobalsZu::gConflictType = 0;
}

namespace GlobalsZu {

bool YesNoDlg(const std::string& question) {
  gErrorString = question;
  gConflictType = 999;
  bool answer = ViewConst::YesNoDialog(999);
  gConflictType = 0;
  return answer;
}

}  // namespace GlobalsZu

namespace ViewConst {

bool YesNoDialog(int64_t n) {
  std::string text = n == 999 ? GlobalsZu::gErrorString : GlobalsZu::MyGetString(n);
  if (text.empty()) text = GlobalsZu::MyGetString(-1);

  // Each question has a window of its own.
  auto window = std::make_unique<MessageModal>();
  window->SetTitle("Confirmation");
  window->MessageText()->SetText(LineEndingEncoding(text));
  window->fIsInfoDialog = false;
  window->Btn1()->SetVisible(false);
  window->Btn2()->SetCaption("Yes");
  window->Btn2()->SetDefault(true);
  window->Btn2()->SetVisible(true);
  window->Btn3()->SetCaption("No");
  window->Btn3()->SetDefault(false);
  window->Btn3()->SetCancel(true);
  window->Btn3()->SetVisible(true);

  window->SetQuestionPrompt(window->MessageText());
  MessageModalStartSize(*window, text);
  ModalScriptShow(*window);
  MessageModalEndSize(*window, text);
  return NonCaseMatch(window->fBtnName, "Yes");
}

}  // namespace ViewConst
