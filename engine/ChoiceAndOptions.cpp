// The choice and option steps of an installation: asking for the variant and the extra
// components, then expanding their archives into the installation (downloading an option's archive
// first when its entry names a web address), the release notes and the completion page.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/ConfigParsing.h"
#include "engine/Engine.h"
#include "engine/StagingFolder.h"
#include "engine/TChoiceDlg.h"
#include "engine/TOptionsDlg.h"
#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/Security.h"
#include "support/ViewConst.h"

using namespace ViewConst;

namespace {

// The dialogs' controls are the list's places.
static_assert(TChoiceDlg::kCount == engine::kMaxListEntries &&
              TOptionsDlg::kCount == engine::kMaxListEntries);

// The bundle's Contents/Resources folder, ending with "/"; empty when the executable is not inside
// a bundle (every archive then counts as missing).
std::string ResourcesPath() {
  return bundle::RunningLayout(bundle::ContentsMark::First).resources;
}

// Where an entry's archive is expanded. A new folder receives it directly; an existing one (the
// installation folder included) through a staging folder named after it with the suffix, from
// which the items are merged. Empty when the name would lead out of the installation folder.
std::string Destination(const std::string& targetFolder, const std::string& name, const std::string& suffix,
                        std::string& mergeTarget) {
  mergeTarget.clear();
  if (!engine::IsInsideName(name)) return {};
  if (NonCaseMatch(name, ExtractFileName(targetFolder))) {
    mergeTarget = targetFolder;
    return targetFolder + suffix;
  }
  const std::string folder = targetFolder + "/" + name;
  if (!DirectoryExists(folder)) return folder;
  mergeTarget = folder;
  return folder + suffix;
}

// Puts the entries' captions and help tags on a list dialog's controls and hides the others. With
// fewer than ten, the buttons take the place of the first unused control.
template <class Dialog, class Control>
void FillList(Dialog& dlg, Control* (Dialog::*control)(int) const,
              const std::vector<engine::ListEntry>& entries) {
  const int last = int(entries.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    (dlg.*control)(i)->SetCaption(entries[size_t(i)].caption);
    (dlg.*control)(i)->SetHelpTag(entries[size_t(i)].helpTag);
  }
  for (int i = last + 1; i < Dialog::kCount; ++i) (dlg.*control)(i)->SetVisible(false);
  if (last < Dialog::kCount - 1) {
    dlg.QuitBtn()->SetTop((dlg.*control)(last + 1)->Top());
    dlg.ContinueBtn()->SetTop(dlg.QuitBtn()->Top());
    dlg.SetHeight(dlg.QuitBtn()->Top() + 40);
  }
}

// How many numbered names an item put beside others tries before it gives up.
constexpr int kMaxNewNames = 100;

// Hands `make` the names "<base>", "<base>-2", ... until it answers anything but EEXIST, and answers
// what it answered last, with the name it was given last in `path`.
template <class Make>
int WithNewName(const std::string& base, std::string& path, const Make& make) {
  int error = EEXIST;
  for (int n = 1; n <= kMaxNewNames && error == EEXIST; ++n) {
    path = base + (n > 1 ? "-" + std::to_string(n) : "");
    error = make(path);
  }
  return error;
}

// Moves the staging folder's item `name` into the merge target, in place of whatever stands there
// under that name. That item is first put aside under a name that nothing in the merge target uses,
// nor any item still to come from the staging folder, and is removed only once the new one is in;
// when the new one cannot be moved in, the old one takes its place again. Nothing is lost to a move
// that fails, and the messages say where things are.
void ReplaceItem(const std::string& staging, const std::string& mergeTarget, const std::string& name) {
  const std::string from = staging + "/" + name;
  const std::string to = mergeTarget + "/" + name;
  const fw::FolderItemPtr source = GlobalsZu::MyGetFolderItem(from);
  const fw::FolderItemPtr target = GlobalsZu::MyGetFolderItem(to);
  if (!source || !target) {
    fw::MsgBox("Failed to create " + to);
    return;
  }
  std::string aside;
  fw::FolderItemPtr asideItem;
  if (target->Exists()) {
    // A name near the longest a folder allows leaves no room for the ending.
    const std::string base =
        mergeTarget + "/" + (name.size() > 200 ? std::string("replaced") : name) + ".old";
    const int error = WithNewName(base, aside, [&](const std::string& path) {
      if (FileExists(staging + "/" + ExtractFileName(path))) return EEXIST;
      asideItem = GlobalsZu::MyGetFolderItem(path);
      return asideItem ? target->RenameToNew(*asideItem).error : EINVAL;
    });
    if (error != 0) {
      fw::MsgBox("Failed to create " + to);
      return;
    }
  }
  int error = source->RenameToNew(*target).error;
  if (error == EXDEV) {
    // A staging folder on another volume than its merge target: the item is copied over, and the
    // original goes only once the copy is whole.
    source->MoveFileTo(*target);
    error = source->LastErrorCode();
  }
  if (error == 0) {
    if (asideItem) DeleteFolderOrApp(aside);
    return;
  }
  fw::MsgBox("Failed to create " + to);
  if (asideItem && !asideItem->RenameToNew(*target).Done())
    fw::MsgBox("The item that stood there is kept as " + aside);
}

// Moves the staging folder's top-level items into the merge target, each replacing the item of the
// same name, then removes the staging folder.
void Merge(const std::string& staging, const std::string& mergeTarget) {
  fw::FolderItemPtr folder = GlobalsZu::MyGetFolderItem(staging);
  if (folder && folder->Directory()) {
    const std::vector<fw::FolderItemPtr> items = folder->TrueItems();
    // Last to first, as a walk by entry number must go when each move takes an entry out of the
    // folder: the order in which failures are reported stays the one it has always been.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      const fw::FolderItemPtr& item = *it;
      if (!item) continue;
      ReplaceItem(staging, mergeTarget, item->Name());
    }
  }
  DeleteFolderOrApp(staging);
}

// After Quit during an expansion the run ends there, and what the expansion placed goes with it: a
// new folder it was making, or the staging folder that was to be merged. Quit stops the expansion
// itself at once, so an option is never left half in place.
bool QuitAfterExpansion(const std::string& destination) {
  if (!fw::QuitRequested()) return false;
  if (!destination.empty() && DirectoryExists(destination)) DeleteFolderOrApp(destination);
  return true;
}

// The folder that holds a download's destination, which a new destination with a trailing "/" or
// new nested levels does not have yet, is made before the download is expanded; a local archive's
// expansion would make those levels all the same. The missing levels are made, inside the
// installation folder only and never through a link (a level that is not a real folder stops the
// making), and the ones made are answered, the deepest last, so that a download that installs
// nothing can take them away again.
std::vector<std::string> MakeDownloadFolder(const std::string& downloadFolder, std::string installation) {
  std::vector<std::string> made;
  std::string folder = downloadFolder;
  DropTrailingPathSeparator(folder);
  DropTrailingPathSeparator(installation);
  if (installation.empty() || folder.compare(0, installation.size() + 1, installation + "/") != 0 ||
      DirectoryExists(folder))
    return made;
  for (int n = 2;; ++n) {
    const std::string level = DirectoryPathExtract(folder, n);
    if (level.empty()) break;
    fw::FolderItemPtr item = level.size() > installation.size() ? GlobalsZu::MyGetFolderItem(level) : nullptr;
    if (item && !item->Exists() && !item->Alias()) made.push_back(level);
  }
  ForceDirectories(folder, false);
  return made;
}

// Takes away the levels MakeDownloadFolder made, deepest first, as far as they are still empty.
void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    fw::FolderItemPtr item = GlobalsZu::MyGetFolderItem(*it);
    if (!item || !item->Directory() || item->Count() != 0) return;
    item->Delete();
  }
}

}  // namespace

bool TarvStubWindow::SelectChoiceAndOptions(std::string& choice, std::string& options) {
  bool result = true;
  if (!fInstallChoices.empty()) {
    TChoiceDlg dlg;
    dlg.SetTitle(CustomLabel("Pick One Choice", Label(23)));
    const auto entries = engine::ParseList(fInstallChoices);
    const int last = int(entries.size()) - 1;
    FillList(dlg, &TChoiceDlg::ChoiceRadio, entries);
    dlg.ChoiceRadio(0)->SetValue(true);
    dlg.ShowModal();
    for (int i = 0; i <= last; ++i)
      if (dlg.ChoiceRadio(i)->Value()) choice = dlg.ChoiceRadio(i)->Caption();
    result = dlg.fBtnName == "OKBtn";
  }

  if (result && !fInstallOptions.empty()) {
    TOptionsDlg dlg;
    dlg.SetTitle(CustomLabel("Select Options", Label(24)));
    const auto entries = engine::ParseList(fInstallOptions);
    const int last = int(entries.size()) - 1;
    FillList(dlg, &TOptionsDlg::OptionCheckBox, entries);
    dlg.ShowModal();
    for (int i = 0; i <= last; ++i) {
      if (!dlg.OptionCheckBox(i)->Value()) continue;
      if (!options.empty()) options += ",";
      options += dlg.OptionCheckBox(i)->Caption();
    }
    result = dlg.fBtnName == "OKBtn";
  }
  return result;
}

void TarvStubWindow::ExpandChoiceAndOptionArchives(const std::string& choice, const std::string& options) {
  // Without the main payload in place there is nothing to add to; after Quit nothing more happens.
  if (fTargetFolder.empty() || fw::QuitRequested()) return;
  const std::string resources = ResourcesPath();

  const auto showProgress = [this](const std::string& text) {
    MessageLabel->SetText(text);
    Refresh(true);
  };
  if (!choice.empty() || !options.empty()) {
    Security::MyProcessToTop();
    showProgress(CustomLabel("Please Wait", Label(21)));
  }

  if (!choice.empty()) {
    std::string archivePath, destination, mergeTarget;
    bool found = false;
    // Every entry is looked at: of several with the chosen caption, the last one counts.
    for (const auto& e : engine::ParseList(fInstallChoices)) {
      if (!NonCaseMatch(e.caption, choice)) continue;
      found = true;
      archivePath = resources + ExtractFileName(e.archive);
      destination = Destination(fTargetFolder, e.destination, "_Choice", mergeTarget);
    }
    const bool ok = found && !destination.empty() && ZipFileToFolder(archivePath, destination, true);
    if (QuitAfterExpansion(destination)) return;
    if (!ok)
      fw::MsgBox("Install failed for selected choice");
    else if (!mergeTarget.empty())
      Merge(destination, mergeTarget);
    if (fw::QuitRequested()) return;
  }

  if (!options.empty()) {
    for (const auto& e : engine::ParseList(fInstallOptions)) {
      if (FindField(options, ",", e.caption) == 0) continue;
      std::string mergeTarget;
      const bool isURL = Pos("http", e.archive) == 1;
      const std::string destination = Destination(fTargetFolder, e.destination, "_Option", mergeTarget);
      const bool merge = !mergeTarget.empty();
      bool ok = false;
      if (destination.empty()) {
        ok = false;
      } else if (!isURL) {
        ok = ZipFileToFolder(resources + ExtractFileName(e.archive), destination, true);
      } else {
        const std::string fileName = ExtractFileName(e.archive);
        showProgress(CustomLabel("Installing Options", Label(22)) + " " + e.caption);
        ok = DownloadURL(e.archive, fileName, destination, merge);
        if (!fw::QuitRequested()) showProgress(CustomLabel("Please Wait", Label(21)));
      }
      if (QuitAfterExpansion(destination)) return;
      if (ok && merge)
        Merge(destination, mergeTarget);
      else if (!ok)
        fw::MsgBox("Install failed for option " + e.caption);
      if (fw::QuitRequested()) return;
    }
  }
}

void TarvStubWindow::ExpandChoiceAndOptions(const std::string& choice, const std::string& options) {
  // The archives are expanded under the claim on the product that the payload step took; the
  // product is let go as soon as the last of them is in, however their expansion ends, and before
  // anything waits for the user.
  ExpandChoiceAndOptionArchives(choice, options);
  LetGoOfTheProduct();
  // Without the main payload in place nothing was added to, and nothing follows; after Quit neither.
  if (fTargetFolder.empty() || fw::QuitRequested()) return;

  if (!fPostInstallNotes.empty()) {
    Security::MyProcessToTop();
    engine::TextStep notes;
    notes.title = CustomLabel("Release Notes", Label(26));
    notes.withQuit = false;
    notes.htmlAcceptCaption = notes.plainAcceptCaption = CustomLabel("OK", Label(4));
    engine::ShowTextStep(*this, fPostInstallNotes, notes);
    if (fw::QuitRequested()) return;
  }

  if (!fCompletionURL.empty()) fw::ShowURL(fCompletionURL);
}

// The merge flag asks for no step of its own: the expanded items already lie in the destination,
// from where the caller merges them, and nothing else may be moved about here.
bool TarvStubWindow::DownloadURL(const std::string& url, const std::string& fileName,
                                 const std::string& folder, [[maybe_unused]] bool merge) {
  // A name that is no plain file name ("", "..", an address ending in "/") names no file to write:
  // nothing is fetched.
  if (!engine::IsOneFolderName(fileName)) {
    fw::MsgBox("Setup file download failed.");
    return false;
  }
  const char* writeFailed = "Install of download failed.  Check account permissions.";
  // The body is kept in the product's staging folder, under the claim this run holds on the
  // product, never beside the installation: whatever stands at the download's name anywhere (a
  // user's file, an installed item) is never replaced or deleted, and a body that a killed run left
  // there goes with the rest of its leftovers when the next run claims the folder. The body is only
  // read by the expansion, so it need not lie on the installation's own volume. The expansion holds
  // the claim too.
  const std::shared_ptr<engine::StagingFolder> staging = fProductStaging;
  if (!staging) {
    fw::MsgBox(writeFailed);
    return false;
  }
  // A new file, never reached through a link, that only this user may write.
  const std::string archivePath = staging->NewFolder() + fileName;
  const fw::FolderItemPtr file = GlobalsZu::MyGetFolderItem(archivePath);
  const fw::BinaryStreamPtr stream = file ? file->CreateNewFile() : nullptr;
  if (!stream) {
    fw::MsgBox(writeFailed);
    return false;
  }
  // The body goes into the file as it arrives: memory stays bounded however long it is. An answer
  // that does not come whole within the minute (a time-out, a full disc, Quit) counts as none.
  const int64_t bytes = GlobalsZu::HttpGetFile(url, stream, 60);
  stream->Close();
  if (fw::QuitRequested()) {
    DeleteFile(archivePath);
    return false;
  }
  // A real archive is never this small: an empty answer, a time-out or an error page.
  if (bytes < 10000) {
    DeleteFile(archivePath);
    fw::MsgBox("Setup file download failed.");
    return false;
  }

  const std::vector<std::string> made = MakeDownloadFolder(MyExtractFilePath(folder), fTargetFolder);
  // Expanded into the destination as it stands: what a staging folder already holds is merged too.
  // Until the expansion has read the whole archive, nobody but this user may change what it
  // expands into the installation; everyone's access comes only after, on its way out.
  const bool result = ZipFileToFolder(archivePath, folder, false);
  // Quit stopped the expansion: what it placed goes, with the levels made for it.
  const bool quit = fw::QuitRequested();
  if (quit && DirectoryExists(folder)) DeleteFolderOrApp(folder);
  if (!quit) AllUsersFullAccess(archivePath);
  DeleteFile(archivePath);
  if (!result || quit) RemoveMadeFolders(made);
  return result && !quit;
}
