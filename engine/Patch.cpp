// Patch installations: the patch folder beside the installation is merged into it file by file,
// names carrying "*Delete*" delete the item of their plain name, and the patch folder is removed.
#include <string>

#include "engine/Engine.h"
#include "installer/TarvStubWindow.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

using namespace ViewConst;

namespace {

const std::string kDeleteMarker = "*Delete*";

// The plain name that a marked name stands for: the name with its first marker cut out.
std::string PlainName(const std::string& name, int markerPos) {
  const size_t at = static_cast<size_t>(markerPos - 1);
  return name.substr(0, at) + name.substr(at + kDeleteMarker.size());
}

// The folder an installation lies in with its links resolved; empty when it cannot be told.
std::string ResolvedRoot(const std::string& root) {
  auto rootItem = GlobalsZu::MyGetFolderItem(root);
  return rootItem ? rootItem->ResolvedPath() : std::string();
}

// True when the item at path would be reached through a link that leads out of the installation:
// the deepest part of its folder that exists already, with its links resolved, lies outside root
// (resolvedRoot: the same resolved). Links that stay inside (as bundles and frameworks have them)
// are followed as usual.
bool LeadsOutOf(const std::string& root, const std::string& resolvedRoot, const std::string& path) {
  if (resolvedRoot.empty()) return true;
  std::string folder = ExtractFilePath(path);
  DropTrailingPathSeparator(folder);
  while (folder.size() > root.size() && !FileExists(folder)) {
    folder = ExtractFilePath(folder);
    DropTrailingPathSeparator(folder);
  }
  auto item = GlobalsZu::MyGetFolderItem(folder);
  const std::string resolved = item ? item->ResolvedPath() : std::string();
  if (resolved.empty()) return true;
  if (resolved == resolvedRoot) return false;
  const std::string inside = resolvedRoot == "/" ? resolvedRoot : resolvedRoot + "/";
  return resolved.compare(0, inside.size(), inside) != 0;
}

}  // namespace

void TarvStubWindow::ApplyInstallationPatch() {
  if (!DirectoryExists(fTargetFolder)) {
    fw::MsgBox("Patch Not Found" + gLineBreak + gLineBreak +
               "Patch folder not created at specified location.");
    return;
  }
  SetInvisible(fTargetFolder);
  if (fw::FolderItemPtr patch = GlobalsZu::MyGetFolderItem(fTargetFolder)) {
    const std::string destRoot =
        fTargetFolder.size() >= 5 ? fTargetFolder.substr(0, fTargetFolder.size() - 5) : "";
    ApplyPatchFolder(patch, "", destRoot);
  }
  // A patch folder that cannot be removed must not hold the installation for ever: after a bounded
  // number of tries it is left behind, and the next patch installation removes it first.
  for (int tries = 0; tries < engine::kPatchFolderRemovalTries && DirectoryExists(fTargetFolder); ++tries) {
    Sleep(2);
    AllUsersFullAccess(fTargetFolder);
    DeleteFolderOrApp(fTargetFolder);
    fw::BackgroundYield();
  }
}

void TarvStubWindow::ApplyPatchFolder(const fw::FolderItemPtr& folder, const std::string& relPath,
                                      const std::string& destRoot) {
  if (!folder) return;
  const std::string folderPath = MyAbsolutePath(folder);
  // The installation does not move during the merge: its place is resolved once for every level.
  const std::string resolvedRoot = ResolvedRoot(destRoot);
  for (const fw::FolderItemPtr& child : folder->TrueItems()) {
    fw::BackgroundYield();
    if (!child) continue;
    std::string name = child->Name();
    const int marker = Pos(kDeleteMarker, name);
    const bool deleteMode = marker > 0;
    if (deleteMode) {
      name = PlainName(name, marker);
      // A plain name that names no item of its own ("*Delete*" alone, or one that leaves "." or
      // "..") would make the folder around it, or the one above, the item to delete.
      if (!engine::IsOneFolderName(name)) continue;
    }
    const std::string target = destRoot + "/" + (relPath.empty() ? std::string() : relPath + "/") + name;

    if (child->Directory()) {
      if (!deleteMode) {
        // Folders are merged level by level; an installed folder is never replaced as a whole.
        ApplyPatchFolder(child, relPath.empty() ? name : relPath + "/" + name, destRoot);
      } else if (DirectoryExists(target) && !LeadsOutOf(destRoot, resolvedRoot, target)) {
        DeleteFolderOrApp(target);
      }
      continue;
    }

    // Dot files and invisible files (a file browser's own, say) are not part of the patch.
    if (name[0] == '.' || !child->Visible()) continue;
    if (deleteMode) {
      if (FileExists(target) && !LeadsOutOf(destRoot, resolvedRoot, target)) DeleteFile(target);
      continue;
    }
    const std::string source = folderPath + name;
    if (LeadsOutOf(destRoot, resolvedRoot, target)) {
      fw::MsgBox("Patch Failed: " + target);
      continue;
    }
    if (FileExists(target)) {
      DeleteFile(target);
    } else if (!DirectoryExists(MyExtractFilePath(target))) {
      ForceDirectories(MyExtractFilePath(target), false);
    }
    if (!CopyFileB(source, target)) fw::MsgBox("Patch Failed: " + target);
  }
}
