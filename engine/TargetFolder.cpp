// The main payload: target folder, replacement of an existing installation, the payload archive's
// copy, restoration and expansion, and the program opened afterwards.
#include <optional>

#include "engine/Engine.h"
#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"
#include "support/YesNoDialog.h"

using namespace ViewConst;
using GlobalsZu::MyGetFolderItem;

namespace engine {

bool IsOneFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

namespace {

// Keeps the exit status of the opener once it has been collected, so that the progress loop can ask
// whether it still runs and the payload step can ask afterwards how it ended.
class ObservedOpener : public fw::LaunchedProcess {
 public:
  explicit ObservedOpener(fw::LaunchedProcessPtr process) : process_(std::move(process)) {}
  bool Running() override {
    if (status_) return false;
    if (process_->Running()) return true;
    status_ = process_->Wait();
    return false;
  }
  int Wait() override {
    if (!status_) status_ = process_->Wait();
    return *status_;
  }

 private:
  fw::LaunchedProcessPtr process_;
  std::optional<int> status_;
};

}  // namespace
}  // namespace engine

void TarvStubWindow::ExpandFolder() {
  const auto stop = [this] { fTargetFolder.clear(); };
  const auto failed = [this] { fw::MsgBox(CustomLabel("Installation Failed", Label(13))); };

  InfoBtn->SetVisible(false);

  const bundle::Layout layout = bundle::RunningLayout(bundle::ContentsMark::First);
  const std::string payloadPath = layout.payload, firstPiecePath = layout.firstPiece;
  fw::FolderItemPtr executeAfterItem;
  if (layout.found && !fExecuteAfterName.empty()) {
    if (auto resources = MyGetFolderItem(layout.resources))
      executeAfterItem = resources->Child(fExecuteAfterName);
  }

  // The configured name becomes a folder that step by step gets deleted and replaced; anything but
  // one folder name would make that the parent folder itself, or a folder elsewhere.
  if (!engine::IsOneFolderName(fTargetFolder)) {
    failed();
    return stop();
  }

  if (RelocateInstaller(firstPiecePath)) return stop();

  PreInstallCopy();

  std::string archivePath;
  if (fApplicationFolder) {
    const std::string base = MyAbsolutePath(GetApplicationFolder());
    archivePath = base + fTargetFolder + ".zip";
    fTargetFolder = base + fTargetFolder;
  } else {
    const std::string chosen = SelectTargetFolder(GetApplicationPath(), true);
    if (chosen.empty()) return stop();
    archivePath = chosen + "/" + fTargetFolder + ".zip";
    fTargetFolder = chosen + "/" + fTargetFolder;
  }

  if (fInstallationPatch) {
    if (!DirectoryExists(fTargetFolder)) {
      fw::MsgBox(CustomLabel("Patch Failed.  No installation folder exists.", Label(18)));
      return stop();
    }
    fTargetFolder += "Patch";
    if (DirectoryExists(fTargetFolder)) {
      ShowInstallinProgress();
      DeleteFolderOrApp(fTargetFolder);
    }
  }

  if (DirectoryExists(fTargetFolder)) {
    if (fPromptToReplace) {
      ::YesNoDialog confirm;
      confirm.SetTitle(CustomLabel(confirm.Title(), Label(10)));
      confirm.ConfirmLabel1()->SetText(CustomLabel(confirm.ConfirmLabel1()->Text(), Label(11)));
      confirm.ConfirmLabel2()->SetText(CustomLabel(confirm.ConfirmLabel2()->Text(), Label(12)));
      confirm.ConfirmLabel3()->SetText(fTargetFolder);
      confirm.CancelBtn()->SetCaption(CustomLabel(confirm.CancelBtn()->Caption(), Label(3)));
      confirm.OKBtn()->SetCaption(CustomLabel(confirm.OKBtn()->Caption(), Label(4)));
      confirm.ShowModal();
      if (confirm.fBtnName != "OKBtn") return stop();
    }
    DeleteFolderOrApp(fTargetFolder);
    ShowInstallinProgress();
    fw::DoEvents(1);
    Sleep(1);
    if (DirectoryExists(fTargetFolder)) Sleep(3);
    if (DirectoryExists(fTargetFolder)) {
      fw::MsgBox("Install Aborted" + gLineBreak + gLineBreak +
                 "Unable to delete existing installed folder.  Reboot the computer and try again or "
                 "manually delete the previously installed application folder.");
      return stop();
    }
  }

  ShowInstallinProgress();
  if (FileExists(archivePath)) DeleteFile(archivePath);

  if (FileExists(firstPiecePath)) {
    if (!CombineSplitSetup(firstPiecePath, archivePath)) {
      if (!fw::QuitRequested()) failed();
      DeleteFile(archivePath);
      return stop();
    }
  } else if (!CopyFile(payloadPath, archivePath)) {
    failed();
    return stop();
  }

  EncryptDecryptFileEnd(archivePath, false);

  if (auto archiveItem = MyGetFolderItem(archivePath)) {
    std::shared_ptr<engine::ObservedOpener> opener;
    if (auto process = archiveItem->Launch(true)) opener = std::make_shared<engine::ObservedOpener>(process);
    ZipFileProcess(archivePath, archiveItem, opener);
    // The opener has ended, unless it could not be observed: then it had its designed time and may
    // still be reading the archive, which therefore stays where it is.
    if (fw::QuitRequested()) {
      if (opener) DeleteFile(archivePath);
      return stop();
    }
    // An expansion that failed, or that did not produce the folder the archive holds, is no
    // installation, whatever the time estimate said.
    if ((opener && opener->Wait() != 0) || !DirectoryExists(fTargetFolder)) {
      failed();
      if (opener) DeleteFile(archivePath);
      return stop();
    }
  }

  if (fInstallationPatch) {
    ApplyInstallationPatch();
    fTargetFolder.resize(fTargetFolder.size() - 5);
  }

  PostInstallCopy();

  ZipFileDelete(archivePath, executeAfterItem);

  if (!fExecuteAfterName.empty() && SpecialPath(fExecuteAfterName)) {
    if (FileExists(fExecuteAfterName)) executeAfterItem = MyGetFolderItem(fExecuteAfterName);
  }
  if (executeAfterItem) executeAfterItem->Launch(true);
}

std::string TarvStubWindow::SelectTargetFolder(const std::string& defaultPath, bool emptyOnCancel) {
  std::string result;
  fw::SelectFolderDialog dlg;
  dlg.ActionButtonCaption = "Select";
  dlg.Title = CustomLabel(dlg.Title, Label(14));
  dlg.ActionButtonCaption = CustomLabel(dlg.ActionButtonCaption, Label(15));
  dlg.CancelButtonCaption = CustomLabel(dlg.CancelButtonCaption, Label(3));
  try {
    dlg.InitialDirectory = MyGetFolderItem(defaultPath);
  } catch (...) {
    dlg.InitialDirectory = fw::DefaultFolder();
  }
  auto chosen = dlg.ShowModal();
  if (!chosen) return emptyOnCancel ? std::string() : defaultPath;
  if (chosen->IsWriteable()) {
    result = MyAbsolutePath(chosen);
    if (!result.empty() && result.substr(result.size() - 1) == GetPathSeparator()) result.pop_back();
  } else {
    fw::MsgBox(CustomLabel("Cannot write to selected location.", Label(0)));
  }
  return result;
}
