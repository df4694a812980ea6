// The main payload step: the target folder, the payload archive's copy (or join) and restoration,
// its expansion, the replacement of an existing installation, and the program opened afterwards.
#include <memory>
#include <optional>

#include "engine/ConfigParsing.h"
#include "engine/Engine.h"
#include "engine/StagingFolder.h"
#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"
#include "support/YesNoDialog.h"

using namespace ViewConst;
using GlobalsZu::MyGetFolderItem;

namespace engine {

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
  void Stop() override {
    if (!status_) process_->Stop();
  }

 private:
  fw::LaunchedProcessPtr process_;
  std::optional<int> status_;
};

}  // namespace
}  // namespace engine

void TarvStubWindow::ExpandFolder() {
  // Where the new installation (or the patch folder) is assembled: the product's staging folder, or
  // in patch mode one of the patch folder's own.
  std::shared_ptr<engine::StagingFolder> staging;
  // Whatever stops the step lets go of the product, and the staged items go.
  const auto stop = [this, &staging] {
    staging.reset();
    LetGoOfTheProduct();
    fTargetFolder.clear();
  };
  const auto failed = [this] { fw::MsgBox(CustomLabel("Installation Failed", Label(13))); };

  InfoBtn->SetVisible(false);

  const bundle::Layout layout = bundle::RunningLayout(bundle::ContentsMark::First);
  const std::string payloadPath = layout.payload, firstPiecePath = layout.firstPiece;
  fw::FolderItemPtr executeAfterItem;
  if (layout.found && !fExecuteAfterName.empty()) {
    if (auto resources = MyGetFolderItem(layout.resources))
      executeAfterItem = resources->Child(fExecuteAfterName);
  }

  // The configured name becomes a folder that gets replaced; anything but one folder name would make
  // that the parent folder itself, or a folder elsewhere.
  if (!engine::IsOneFolderName(fTargetFolder)) {
    failed();
    return stop();
  }
  const std::string archiveName = fTargetFolder + ".zip";

  // A split setup goes on in a copy of the installer that this run has started, never in this one.
  if (RelocateInstaller(firstPiecePath)) return stop();

  PreInstallCopy();

  if (fApplicationFolder) {
    fTargetFolder = MyAbsolutePath(GetApplicationFolder()) + fTargetFolder;
  } else {
    const std::string chosen = SelectTargetFolder(GetApplicationPath(), true);
    if (chosen.empty()) return stop();
    fTargetFolder = chosen + "/" + fTargetFolder;
  }

  if (fInstallationPatch) {
    if (!DirectoryExists(fTargetFolder)) {
      fw::MsgBox(CustomLabel("Patch Failed.  No installation folder exists.", Label(18)));
      return stop();
    }
  }

  const auto claimed = [&](engine::StagingFolder& folder) {
    switch (folder.Open()) {
      case engine::StagingFolder::Claim::kReady:
        return true;
      case engine::StagingFolder::Claim::kBusy:
        fw::MsgBox(engine::kAnotherInstallerMessage);
        return false;
      case engine::StagingFolder::Claim::kFailed:
        failed();
        return false;
      case engine::StagingFolder::Claim::kParked:
        fw::MsgBox(engine::ParkedInstallationMessage(folder.ParkedPath()));
        return false;
    }
    return false;
  };
  // One installer at a time works on the product: its staging folder is claimed before anything of
  // the installation is touched, and stays claimed until the run's last write into it (the last
  // option), so that another installer can never mix its work with any of this run's. A patch
  // run claims the product too, since it writes into the installation that a whole one replaces.
  fProductStaging = std::make_shared<engine::StagingFolder>(fTargetFolder);
  if (!claimed(*fProductStaging)) return stop();
  // The new installation is assembled apart and replaces the previous one only once it is complete:
  // whatever stops the step before that leaves the previous installation as it was.
  staging = fProductStaging;
  if (fInstallationPatch) {
    // The patch folder is assembled like an installation, in its own staging folder, and put in
    // place beside it; one left there by an earlier run is replaced without a question.
    fTargetFolder += engine::kPatchFolderSuffix;
    staging = std::make_shared<engine::StagingFolder>(fTargetFolder);
    if (!claimed(*staging)) return stop();
  }

  // A file or a link at the target's name is an existing installation as much as a folder is.
  if (!fInstallationPatch && FileExists(fTargetFolder) && fPromptToReplace) {
    ::YesNoDialog confirm;
    confirm.SetTitle(CustomLabel(confirm.Title(), Label(10)));
    confirm.ConfirmLabel1()->SetText(CustomLabel(confirm.ConfirmLabel1()->Text(), Label(11)));
    confirm.ConfirmLabel2()->SetText(CustomLabel(confirm.ConfirmLabel2()->Text(), Label(12)));
    confirm.ConfirmLabel3()->SetText(fTargetFolder);
    confirm.CancelBtn()->SetCaption(CustomLabel(confirm.CancelBtn()->Caption(), Label(3)));
    confirm.OKBtn()->SetCaption(CustomLabel(confirm.OKBtn()->Caption(), Label(4)));
    confirm.ShowModal();
    if (confirm.fBtnName != "OKBtn") {
      return stop();
    }
  }

  ShowInstallinProgress();
  // Where the archive lay before it was assembled apart, an earlier run may have left one.
  const std::string formerArchivePath = ExtractFilePath(fTargetFolder) + archiveName;
  DeleteFile(formerArchivePath);

  // The archive is restored as it is written, from the payload or from its pieces as they are
  // joined. Either way it takes its name only complete, so the opener is never handed part of one.
  const std::string archivePath = staging->NewFolder() + archiveName;
  bool written;
  if (FileExists(firstPiecePath)) {
    written = CombineSplitSetup(firstPiecePath, archivePath);
  } else {
    written = CopyFileRestored(payloadPath, archivePath);
  }
  if (!written || fw::QuitRequested()) {
    // No on a disc question has asked the application to quit and shows nothing more.
    if (!fw::QuitRequested()) failed();
    return stop();
  }

  fw::FolderItemPtr archiveItem = MyGetFolderItem(archivePath);
  std::shared_ptr<engine::ObservedOpener> opener;
  // The expansion is the run's own work: it ends with the installer, however that ends.
  if (auto process = archiveItem->Launch(true, fw::FolderItem::OpenedFor::kTheRun))
    opener = std::make_shared<engine::ObservedOpener>(process);
  ZipFileProcess(archivePath, archiveItem, opener);
  if (fw::QuitRequested()) {
    if (opener) opener->Stop();
    return stop();
  }
  // An expansion that failed, or that did not produce the folder the archive holds, is no
  // installation, whatever the time estimate said.
  const std::string installedName = ExtractFileName(fTargetFolder);
  // A patch archive without its patch folder is reported by the merge, and the run goes on. The
  // installation itself may be a single file, which the expansion places as it places a folder; a
  // link there leads who knows where and is no installation.
  const fw::FolderItemPtr stagedItem = MyGetFolderItem(staging->NewFolder() + installedName);
  const bool staged =
      stagedItem->Directory() || (!fInstallationPatch && stagedItem->Exists() && !stagedItem->Alias());
  if ((opener && opener->Wait() != 0) || (!staged && !fInstallationPatch)) {
    if (opener) opener->Stop();
    failed();
    return stop();
  }

  // An earlier run's patch folder is not this patch: it goes, and when it cannot go whole, nothing
  // of what is left of it is merged into the installation as if it were.
  bool earlierPatchLeft = false;
  if (!staged) {
    DeleteFolderOrApp(fTargetFolder);
    earlierPatchLeft = FileExists(fTargetFolder);
  } else {
    switch (staging->PutInPlace()) {
      case engine::StagingFolder::Placing::kPlaced:
        break;
      case engine::StagingFolder::Placing::kNotMoved:
        fw::MsgBox("Install Aborted" + gLineBreak + gLineBreak +
                   "Unable to delete existing installed folder.  Reboot the computer and try again or "
                   "manually delete the previously installed application folder.");
        return stop();
      case engine::StagingFolder::Placing::kParked:
        fw::MsgBox(engine::ParkedInstallationMessage(staging->ParkedPath()));
        return stop();
    }
  }
  // The archive's other items are merged beside it as its expansion there would; in patch mode an
  // item named like the installation is merged into it too, never put in its place.
  staging->PlaceOthersBeside(archiveName);
  // The previous installation, now in the staging folder, goes, and so does the archive. The
  // product's staging folder itself stays, claimed, for the rest of the run's work.
  if (staging == fProductStaging)
    staging->Empty();
  else
    staging->Discard();
  // What an earlier run could not delete filled every name for what is left to delete: the new
  // installation is in place all the same, and the user learns once what stays and where.
  if (const std::string undeletable = staging->Undeletable(); !undeletable.empty())
    fw::MsgBox(engine::UndeletableLeftoversMessage(undeletable, staging->Path()));

  if (fInstallationPatch) {
    if (earlierPatchLeft)
      fw::MsgBox(std::string(engine::kPatchNotFoundTitle) + gLineBreak + gLineBreak +
                 std::string(engine::kPatchNotFoundBody));
    else
      ApplyInstallationPatch();
    fTargetFolder.resize(fTargetFolder.size() - engine::kPatchFolderSuffix.size());
  }

  PostInstallCopy();

  ZipFileDelete(archivePath, executeAfterItem);

  if (!fExecuteAfterName.empty() && SpecialPath(fExecuteAfterName)) {
    if (FileExists(fExecuteAfterName)) executeAfterItem = MyGetFolderItem(fExecuteAfterName);
  }
  // Opened again on purpose, although ZipFileDelete has opened it already: a prefixed name was
  // still unresolved there and names the resolved file only here, and a plain name has always been
  // opened twice, which whoever relies on the installer may expect.
  if (executeAfterItem) executeAfterItem->Launch(true);
}

std::string TarvStubWindow::SelectTargetFolder(const std::string& defaultPath, bool emptyOnCancel) {
  std::string result;
  fw::SelectFolderDialog dlg;
  dlg.ActionButtonCaption = "Select";
  dlg.Title = CustomLabel(dlg.Title, Label(14));
  dlg.ActionButtonCaption = CustomLabel(dlg.ActionButtonCaption, Label(15));
  dlg.CancelButtonCaption = CustomLabel(dlg.CancelButtonCaption, Label(3));
  // A folder that cannot be shown (no path, or nothing there) starts the chooser in the framework's
  // default folder instead.
  dlg.InitialDirectory = MyGetFolderItem(defaultPath);
  if (!dlg.InitialDirectory || !dlg.InitialDirectory->Directory()) dlg.InitialDirectory = fw::DefaultFolder();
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
