// The modal window that shows a long text given as HTML above a Quit and a Continue button. The
// answer is the name of the button that closed it: "ContinueBtn" or "QuitBtn".
#pragma once

#include <string>

#include "support/platform/Window.h"

class TMessageHTMLDlg : public fw::Window {
 public:
  TMessageHTMLDlg();

  std::string fBtnName;

  fw::HTMLViewer* MyHTMLViewer() const { return viewer_; }
  fw::PushButton* ContinueBtn() const { return continueBtn_; }
  fw::PushButton* QuitBtn() const { return quitBtn_; }

  void ContinueBtn_Action();
  void QuitBtn_Action();

 private:
  fw::HTMLViewer* viewer_;
  fw::PushButton* continueBtn_;
  fw::PushButton* quitBtn_;
};
