// File and folder operations on path strings, the shell commands behind them, and the yielding wait.
#include <set>
#include <utility>

#include "support/GlobalsZu.h"
#include "support/SupportInternal.h"
#include "support/ViewConst.h"
#include "support/platform/HeldFolder.h"
#include "support/platform/Shell.h"

namespace ViewConst {

using GlobalsZu::MyGetFolderItem;

namespace {

// Message 36 or 34 with the level that failed, when errors are to be shown.
void ReportLevel(bool showErrors, int64_t message, const std::string& level) {
  if (!showErrors) return;
  GlobalsZu::gConflictType = 999;
  GlobalsZu::gErrorString = GlobalsZu::MyGetString(message) + level;
  PoseConflictDialog();
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  try {
    std::string p = path;
    DropTrailingPathSeparator(p);
    fw::FolderItemPtr item = MyGetFolderItem(p);
    return item && item->Directory() && item->Exists();
  } catch (...) {
    return false;
  }
}

bool FileExists(const std::string& path) {
  fw::FolderItemPtr item = MyGetFolderItem(path);
  return item && item->Exists();
}

void DeleteFile(const std::string& path) {
  fw::FolderItemPtr item = MyGetFolderItem(path);
  if (item && item->Exists()) item->Delete();
}

bool RenameFile(const std::string& fromPath, const std::string& toPath) {
  if (support_internal::AsciiLowerCopy(fromPath) == support_internal::AsciiLowerCopy(toPath)) return false;
  fw::FolderItemPtr source = MyGetFolderItem(fromPath);
  if (!source || !source->Exists()) return false;
  DeleteFile(toPath);
  fw::FolderItemPtr target = MyGetFolderItem(toPath);
  if (!target) return false;
  source->MoveFileTo(*target);
  return true;
}

void ForceDirectories(const std::string& path, bool showErrors) {
  DebugConsole("FD0");
  std::string p = path;
  DropTrailingPathSeparator(p);
  DebugConsole("FD1");
  if (DirectoryExists(p) || p.empty()) return;
  DebugConsole("FD2");
  bool ok = true;
  DebugConsole("FD3");
  GlobalsZu::gConflictType = 0;
  int n = 1;
  std::string level;
  do {
    DebugConsole("FD4");
    ++n;
    level = DirectoryPathExtract(p, n);
    DebugConsole("FD4.1");
    if (!level.empty()) {
      DebugConsole("FD4.2");
      fw::FolderItemPtr item = MyGetFolderItem(level);
      DebugConsole("FD4.3");
      if (item && item->Exists()) {
        DebugConsole("FD5");
        if (!item->Directory()) {
          ok = false;
          ReportLevel(showErrors, 36, level);
        }
      } else {
        DebugConsole("FD6");
        // A relative path has no item for its levels: it fails like a level that cannot be made.
        if (item) item->CreateAsFolder();
        if (!item || !item->Exists()) {
          ok = false;
          ReportLevel(showErrors, 34, level);
        }
      }
    }
    support_internal::Yield();
  } while (ok && !level.empty());
  DebugConsole("FD7");
}

void DeleteFolderOrApp(const std::string& path) {
  fw::FolderItemPtr item = MyGetFolderItem(path);
  if (!item) return;
  // In-process and relative to open folders: no permission is opened to other users on the way
  // (a deletion that stops halfway leaves nothing more exposed than before), a link is removed as
  // itself and never followed, and a tree of any depth goes. Callers test afterwards whether the
  // item is gone.
  item->DeleteTree(support_internal::Yield);
}

namespace {

// The copy of an entry that is there already counts as made when it is what a copy would have made:
// a link for a link, else a file of the source's length.
bool SameEntry(const fw::HeldFolder::Entry& original, const fw::HeldFolder::Entry& copy) {
  using Kind = fw::HeldFolder::Kind;
  if (copy.kind == Kind::kNone) return false;
  if (original.kind == Kind::kLink) return copy.kind == Kind::kLink;
  return copy.kind != Kind::kLink && copy.kind != Kind::kFolder && copy.length == original.length;
}

// A folder by identity.
using FolderId = std::pair<uint64_t, uint64_t>;

FolderId IdOf(const fw::HeldFolder& folder) {
  const fw::HeldFolder::Entry itself = folder.Itself();
  return {itself.device, itself.inode};
}

// Copies the entries of one folder into another, last to first, sub-folders merged into the folders
// of their name. Both sides are walked through folders held open, and the destination's entries are
// taken as themselves: a link there (put by anyone, to anywhere) is never written through, so the
// entry that would have gone through it fails, and so does one that finds a file in a folder's place.
// A folder that cannot be read fails the copy: it is never taken for an empty one, and a folder made
// for it that stayed empty goes again. `written` holds every folder written into so far: one of them
// met as a folder to copy stops the whole copy, with `intoItself` set.
bool CopyEntriesOf(const fw::HeldFolder& from, fw::HeldFolder& into, std::set<FolderId>& written,
                   bool& intoItself) {
  written.insert(IdOf(into));
  const FolderId self = IdOf(from);
  if (self.second != 0 && written.count(self)) {
    intoItself = true;
    return false;
  }
  bool result = true;
  std::vector<std::string> names;
  if (from.Names(names) != 0) return false;
  for (auto it = names.rbegin(); it != names.rend() && !intoItself; ++it) {
    const std::string& name = *it;
    const fw::HeldFolder::Entry entry = from.Look(name);
    if (entry.kind == fw::HeldFolder::Kind::kFolder) {
      const bool made = into.Look(name).kind == fw::HeldFolder::Kind::kNone && into.MakeSub(name) == 0;
      fw::HeldFolderPtr source = from.Sub(name);
      fw::HeldFolderPtr destination = into.Sub(name);
      if (!source || !destination || !CopyEntriesOf(*source, *destination, written, intoItself)) {
        result = false;
        if (made) into.Remove(name);
      }
    } else if (entry.kind != fw::HeldFolder::Kind::kNone) {
      // The entry as itself: a link is copied as a link, never followed.
      if (into.CopyIn(from, name, name) != 0 && !SameEntry(entry, into.Look(name))) result = false;
    }
    support_internal::Yield();
  }
  return result && !intoItself;
}

}  // namespace

bool CopyFolderEntries(const fw::HeldFolder& from, fw::HeldFolder& into, bool* intoItself) {
  std::set<FolderId> written;
  bool loop = false;
  const bool result = CopyEntriesOf(from, into, written, loop);
  if (intoItself) *intoItself = loop;
  return result;
}

bool CopyFolder(const std::string& srcPath, const std::string& dstPath) {
  fw::FolderItemPtr source = MyGetFolderItem(srcPath);
  fw::FolderItemPtr destination = MyGetFolderItem(dstPath);
  if (!source || !destination) return false;
  bool result = true;
  // Each operation's own report counts. A folder that is there already (the whole-tree copy of
  // CopyFile made it) is what was asked for; so is a file already there with the source's length.
  // A file has no entries to copy, whatever stands at the destination.
  destination->CreateAsFolder();
  if (destination->LastErrorCode() != 0 && source->Directory() && !destination->Directory()) result = false;
  if (!source->Directory()) return result;
  // The destination is the folder itself, never one a link there leads to.
  fw::HeldFolderPtr from = fw::HeldFolder::Open(source->NativePath());
  fw::HeldFolderPtr into = fw::HeldFolder::OpenItself(destination->NativePath());
  // A copy inside its own source would find itself among the entries to copy, without end.
  if (!from || !into || into->Within(*from)) return false;
  return CopyFolderEntries(*from, *into) && result;
}

namespace {

// CopyFile and CopyFileB: replace the destination with a copy of the source, then fill a copied
// folder with the source's entries. `strict` is CopyFileB's way: a stronger removal of the old
// destination, and the copy's own report alone decides.
bool CopyReplacing(const std::string& srcPath, const std::string& dstPath, bool strict) {
  fw::FolderItemPtr source = MyGetFolderItem(srcPath);
  fw::FolderItemPtr destination = MyGetFolderItem(dstPath);
  // With nothing to copy, the destination is kept rather than deleted for nothing.
  if (!source || !destination || !source->Exists()) return false;
  if (destination->Exists()) {
    destination->Delete();
    if (strict && destination->Exists()) DeleteFolderOrApp(dstPath);
  }
  source->CopyFileTo(*destination);
  bool ok = source->LastErrorCode() == 0;
  if (!ok && !strict) ok = destination->Exists() && destination->Length() == source->Length();
  // A whole copy already holds every entry; only a copy that reported a failure is filled in.
  return ok && (source->LastErrorCode() == 0 || CopyFolder(srcPath, dstPath));
}

}  // namespace

bool CopyFile(const std::string& srcPath, const std::string& dstPath) {
  return CopyReplacing(srcPath, dstPath, false);
}

bool CopyFileB(const std::string& srcPath, const std::string& dstPath) {
  return CopyReplacing(srcPath, dstPath, true);
}

// Everyone gets full access to the item itself (ugo+rwx), in-process: no command line is built from
// the path, and a link is never followed to open up whatever it points to.
void AllUsersFullAccess(const std::string& path) {
  if (fw::FolderItemPtr item = MyGetFolderItem(path)) item->OpenToEveryone();
}

void AllUsersFullAccessOnMac(const fw::FolderItemPtr& item) {
  if (item) item->OpenToEveryone();
}

void SetInvisible(const std::string& path) {
  fw::FolderItemPtr item = fw::FolderItem::ForPath(path);
  if (item && item->Exists()) item->SetVisible(false);
}

bool ZipFileToFolder(const std::string& zipPath, const std::string& folderPath, bool deleteFirst) {
  fw::Shell shell;
  if (deleteFirst && DirectoryExists(folderPath)) {
    DeleteFolderOrApp(folderPath);
    // What could not be deleted would be mixed into the expansion as if it were the archive's.
    if (FileExists(folderPath)) return false;
  }
  fw::FolderItemPtr zip = MyGetFolderItem(zipPath);
  fw::FolderItemPtr folder = MyGetFolderItem(folderPath);
  // Without absolute paths there is no command line to run.
  if (!zip || !folder) return false;
  shell.Mode = 0;
  shell.Execute("ditto -xk " + zip->ShellPath() + " " + folder->ShellPath());
  return shell.ErrorCode() == 0;
}

fw::FolderItemPtr GetApplicationFolder() {
  fw::FolderItemPtr system = fw::SpecialFolder::System();
  fw::FolderItemPtr root = system ? system->Parent() : nullptr;
  return root ? root->Child("Applications") : nullptr;
}

void Sleep(int seconds) {
  if (seconds <= 0) return;
  const int64_t end = fw::Ticks() + 60 * int64_t(seconds);
  while (fw::Ticks() < end) fw::BusyWaitYield();
}

}  // namespace ViewConst
