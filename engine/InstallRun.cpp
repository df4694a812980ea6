// The installation run behind the Install button, the Info button's text and the progress message.
#include "engine/Engine.h"
#include "engine/LicenseAgreementWindow.h"
#include "engine/StagingFolder.h"
#include "installer/TarvStubWindow.h"
#include "support/TMessageHTMLDlg.h"
#include "support/ViewConst.h"

namespace engine {

bool IsHtmlText(const std::string& text) { return ViewConst::Pos("<HTML>", text) > 0; }

bool ShowTextStep(TarvStubWindow& owner, const std::string& text, const TextStep& step) {
  if (IsHtmlText(text)) {
    TMessageHTMLDlg dlg;
    dlg.SetTitle(step.title);
    if (step.withQuit)
      dlg.QuitBtn()->SetCaption(owner.CustomLabel(dlg.QuitBtn()->Caption(), owner.Label(1)));
    else
      dlg.QuitBtn()->SetVisible(false);
    dlg.ContinueBtn()->SetCaption(step.htmlAcceptCaption);
    // The viewer only takes the item as the page's location; nothing is written there.
    auto location = fw::GetTemporaryFolderItem();
    dlg.MyHTMLViewer()->LoadPage(text, location ? location->NativePath() : std::string());
    dlg.ShowModal();
    return dlg.fBtnName == "ContinueBtn";
  }

  LicenseAgreementWindow dlg;
  dlg.SetTitle(step.title);
  if (step.withQuit)
    dlg.QuitBtn->SetCaption(owner.CustomLabel(dlg.QuitBtn->Caption(), owner.Label(1)));
  else
    dlg.QuitBtn->SetVisible(false);
  dlg.OKBtn->SetCaption(step.plainAcceptCaption);
  dlg.AgreementEdit->SetText(text);
  if (step.shortTextLowersWindow && ViewConst::Len(text) < 500) {
    // Short notes get a lower window. The designed minimum would hold the window at its full height,
    // so the minimum follows the new height.
    const int lowered = dlg.Height() - 200;
    if (dlg.MinHeight > lowered) dlg.MinHeight = lowered;
    dlg.SetHeight(lowered);
  }
  dlg.ShowModal();
  return dlg.fBtnName == "OKBtn";
}

}  // namespace engine

void TarvStubWindow::OKBtnClicked() {
  bool accepted = true;
  std::string choice, options;

  if (!fPreInstallNotes.empty()) {
    engine::TextStep notes;
    notes.title = CustomLabel("Pre-Installation Notes", Label(25));
    notes.htmlAcceptCaption = CustomLabel("I Agree", Label(4));
    notes.plainAcceptCaption = CustomLabel("OK", Label(4));
    notes.shortTextLowersWindow = true;
    accepted = engine::ShowTextStep(*this, fPreInstallNotes, notes);
  }
  if (accepted && !fAgreement.empty()) {
    engine::TextStep agreement;
    agreement.title = CustomLabel("License Agreement", Label(7));
    agreement.htmlAcceptCaption = agreement.plainAcceptCaption = CustomLabel("I Agree", Label(5));
    accepted = engine::ShowTextStep(*this, fAgreement, agreement);
  }
  // Quit during any step ends the run there: nothing more is shown or installed.
  if (!accepted || fw::QuitRequested()) return;

  InstallBtn->SetEnabled(false);
  if (!SelectChoiceAndOptions(choice, options) || fw::QuitRequested()) return;
  ExpandFolder();
  // Does nothing when the payload step stopped (it left fTargetFolder empty) or after Quit, but let
  // go of the product, which the payload step claimed for the whole of the run's installing work.
  ExpandChoiceAndOptions(choice, options);
  if (fw::QuitRequested()) return;
  fw::Quit(0);
}

void TarvStubWindow::LetGoOfTheProduct() {
  if (fProductStaging) fProductStaging->Discard();
  fProductStaging.reset();
}

void TarvStubWindow::InfoBtnClicked() {
  engine::TextStep info;
  info.title = CustomLabel("Information", Label(8));
  info.withQuit = false;
  info.htmlAcceptCaption = info.plainAcceptCaption = CustomLabel("OK", Label(4));
  engine::ShowTextStep(*this, fInfo, info);
}

void TarvStubWindow::ShowInstallinProgress() {
  MessageLabel->SetText(CustomLabel("Install in Progress...", Label(19)));
  SetFocus();
  // The installation keeps the main thread busy, so the text must be painted now.
  MessageLabel->Refresh(true);
  Refresh(true);
}
