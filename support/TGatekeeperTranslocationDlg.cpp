#include "support/TGatekeeperTranslocationDlg.h"

#include "support/ViewConst.h"
#include "support/platform/Application.h"
#include "support/platform/Runtime.h"
#include "support/platform/Shell.h"

namespace {

const char* const kExplanation =
    "Gatekeeper is blocking this application due to the process in which it was downloaded to your "
    "computer, because it was launched from within the Downloads folder or because of a GateKeeper OS "
    "bug.  \r\rTo correct the issue, first click Cancel and move this app to the Applications folder.  If "
    "this dialog is presented again, carefully enter the exact path to the Application including the "
    "suffix .app and your Admin account password below, then click OK.";

}  // namespace

TGatekeeperTranslocationDlg::TGatekeeperTranslocationDlg()
    : fw::Window("TGatekeeperTranslocationDlg", 600, 237, "Gatekeeper Translocation Issue") {
  Type = 1;
  Resizeable = false;
  HasCloseButton = false;
  if (fw::Application* app = fw::Application::Current()) SetMenuBar(app->Menus());

  label1_ = Add<fw::Label>("Label1", 20, 19, 560, 127, kExplanation);
  label1_->SetMultiline(true);
  label2_ = Add<fw::Label>("Label2", 20, 164, 100, 20, "Application Path:");
  label3_ = Add<fw::Label>("Label3", 20, 196, 100, 20, "Admin Password:");
  appPathEdit_ = Add<fw::TextField>("AppPathEdit", 139, 163, 441, 22);
  appPathEdit_->Hint = "/Applications/AppFolder/AppName.app";
  // Masked: a password shown as it is typed can be read over the user's shoulder.
  adminPasswordEdit_ = Add<fw::TextField>("AdminPasswordEdit", 139, 195, 147, 22);
  adminPasswordEdit_->Password = true;

  cancelBtn_ = Add<fw::PushButton>("CancelBtn", 408, 196, 80, 20, "Cancel");
  cancelBtn_->SetCancel(true);
  cancelBtn_->Action = [this] { CancelBtn_Action(); };
  okBtn_ = Add<fw::PushButton>("OKBtn", 500, 196, 80, 20, "OK");
  okBtn_->SetDefault(true);
  okBtn_->SetCancel(true);
  okBtn_->Action = [this] { OKBtn_Action(); };
}

void TGatekeeperTranslocationDlg::CancelBtn_Action() {
  fBtnName = cancelBtn_->Name();
  Hide();
}

void TGatekeeperTranslocationDlg::OKBtn_Action() {
  fBtnName = okBtn_->Name();
  Hide();
}

namespace ViewConst {

void RepairTranslocatedStart() {
  TGatekeeperTranslocationDlg dialog;
  dialog.ShowModal();
  if (NonCaseMatch(dialog.fBtnName, "OKBtn")) {
    // The password reaches sudo on its standard input only, never a command line, and the path is
    // one quoted word whatever it holds; a path that starts with "-" is kept from reading as an
    // option of xattr.
    std::string path = dialog.AppPathEdit()->Text();
    if (!path.empty() && path[0] == '-') path = "./" + path;
    fw::Shell shell;
    shell.Input = dialog.AdminPasswordEdit()->Text() + "\n";
    shell.Execute("sudo -S xattr -r -d com.apple.quarantine " + fw::ShellQuote(path));
  }
  fw::Quit(0);
}

}  // namespace ViewConst
