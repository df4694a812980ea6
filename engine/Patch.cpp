// Patch installations: the patch folder beside the installation is merged into it file by file,
// names carrying "*Delete*" delete the item of their plain name, and the patch folder is removed.
#include <string>
#include <vector>

#include "engine/ConfigParsing.h"
#include "engine/Engine.h"
#include "installer/TarvStubWindow.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"
#include "support/platform/HeldFolder.h"

using namespace ViewConst;

namespace {

const std::string kDeleteMarker = "*Delete*";

// The plain name that a marked name stands for: the name with its first marker cut out.
std::string PlainName(const std::string& name, int markerPos) {
  const size_t at = static_cast<size_t>(markerPos - 1);
  return name.substr(0, at) + name.substr(at + kDeleteMarker.size());
}

// The installation's folders that mirror the levels of the patch folder, reached one level at a
// time from the installation held open, never by a path: a folder swapped for a link, or moved,
// while the merge runs cannot send a file or a deletion anywhere else. A link inside the
// installation is followed when it leads to a folder of the installation (as bundles and
// frameworks have them), never when it leads out.
class InstallationLevels {
 public:
  explicit InstallationLevels(std::string root) : root_(std::move(root)), top_(fw::HeldFolder::Open(root_)) {}

  // One level down, into the folder of that name; Leave goes back up.
  void Enter(const std::string& name) {
    Level level{name, nullptr, false};
    const Level* above = levels_.empty() ? nullptr : &levels_.back();
    fw::HeldFolder* folder = above ? above->folder.get() : top_.get();
    if (!top_ || (above && above->blocked)) {
      level.blocked = true;
    } else if (folder) {
      switch (folder->Look(name).kind) {
        case fw::HeldFolder::Kind::kNone:
          break;  // made when a file needs it
        case fw::HeldFolder::Kind::kFolder:
        case fw::HeldFolder::Kind::kLink:
          level.folder = folder->Sub(name, top_.get());
          level.blocked = !level.folder;
          break;
        default:
          level.blocked = true;  // a file stands where the folder would be
          break;
      }
    }
    levels_.push_back(std::move(level));
  }
  void Leave() { levels_.pop_back(); }

  // The path of the current level, and of an entry of it, as the messages name them.
  std::string Here() const {
    std::string path = root_;
    for (const Level& level : levels_) path += "/" + level.name;
    return path;
  }
  std::string PathOf(const std::string& name) const { return Here() + "/" + name; }

  // The current level's folder when the installation has it; nullptr otherwise.
  fw::HeldFolder* Reached() const {
    if (levels_.empty()) return top_.get();
    return levels_.back().blocked ? nullptr : levels_.back().folder.get();
  }

  // The current level's folder for a new file called name, its missing levels made as far as the
  // file's folder path reaches (the folder above a bundle, when the file lies directly inside one:
  // the bundle itself is not made). nullptr when the folder cannot be had.
  fw::HeldFolder* ReachedForFile(const std::string& name) {
    if (fw::HeldFolder* here = Reached()) return here;
    if (levels_.empty() || levels_.back().blocked) return nullptr;
    const std::string makeUpTo = ViewConst::MyExtractFilePath(PathOf(name));
    std::string path = root_;
    fw::HeldFolder* above = top_.get();
    for (Level& level : levels_) {
      path += "/" + level.name;
      if (!level.folder) {
        if (path.size() > makeUpTo.size()) return nullptr;
        above->MakeSub(level.name);
        level.folder = above->Sub(level.name, top_.get());
        if (!level.folder) {
          level.blocked = true;
          return nullptr;
        }
      }
      above = level.folder.get();
    }
    return above;
  }

 private:
  struct Level {
    std::string name;
    fw::HeldFolderPtr folder;  // held once the installation has the folder
    bool blocked;              // something else stands on the way: nothing below is reached
  };
  std::string root_;
  fw::HeldFolderPtr top_;
  std::vector<Level> levels_;
};

// Merges the entries of one patch folder level into the installation's folder of that level.
void MergeLevel(const fw::HeldFolder& patch, InstallationLevels& installation) {
  std::vector<std::string> names;
  // A level of the patch that cannot be read is not an empty one: what it holds is not merged.
  if (patch.Names(names) != 0) {
    fw::MsgBox("Patch Failed: " + installation.Here());
    return;
  }
  for (const std::string& entryName : names) {
    fw::BackgroundYield();
    const fw::HeldFolder::Entry entry = patch.Look(entryName);
    if (entry.kind == fw::HeldFolder::Kind::kNone) continue;
    std::string name = entryName;
    const int marker = Pos(kDeleteMarker, name);
    const bool deleteMode = marker > 0;
    if (deleteMode) {
      name = PlainName(name, marker);
      // A plain name that names no item of its own ("*Delete*" alone, or one that leaves "." or
      // "..") would make the folder around it, or the one above, the item to delete.
      if (!engine::IsOneFolderName(name)) continue;
    }

    if (entry.kind == fw::HeldFolder::Kind::kFolder) {
      if (!deleteMode) {
        // Folders are merged level by level; an installed folder is never replaced as a whole.
        if (fw::HeldFolderPtr sub = patch.Sub(entryName)) {
          installation.Enter(name);
          MergeLevel(*sub, installation);
          installation.Leave();
        }
      } else if (fw::HeldFolder* here = installation.Reached()) {
        if (here->Look(name).kind == fw::HeldFolder::Kind::kFolder)
          here->RemoveTree(name, fw::BackgroundYield);
      }
      continue;
    }

    // Dot files and invisible files (a file browser's own, say) are not part of the patch.
    if (name[0] == '.' || !patch.Visible(entryName)) continue;
    if (deleteMode) {
      fw::HeldFolder* here = installation.Reached();
      if (here && here->Look(name).kind != fw::HeldFolder::Kind::kNone) here->Remove(name);
      continue;
    }
    fw::HeldFolder* here = installation.ReachedForFile(name);
    if (here && here->Look(name).kind != fw::HeldFolder::Kind::kNone) {
      // What the file replaces goes first, a folder with everything in it.
      if (here->Remove(name) != 0) here->RemoveTree(name, fw::BackgroundYield);
    }
    if (!here || here->CopyIn(patch, entryName, name) != 0)
      fw::MsgBox("Patch Failed: " + installation.PathOf(name));
  }
}

}  // namespace

void TarvStubWindow::ApplyInstallationPatch() {
  if (!DirectoryExists(fTargetFolder)) {
    fw::MsgBox(std::string(engine::kPatchNotFoundTitle) + gLineBreak + gLineBreak +
               std::string(engine::kPatchNotFoundBody));
    return;
  }
  SetInvisible(fTargetFolder);
  if (fw::FolderItemPtr patch = GlobalsZu::MyGetFolderItem(fTargetFolder)) {
    const size_t suffix = engine::kPatchFolderSuffix.size();
    const std::string destRoot =
        fTargetFolder.size() >= suffix ? fTargetFolder.substr(0, fTargetFolder.size() - suffix) : "";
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
  fw::HeldFolderPtr patch = fw::HeldFolder::OpenItself(folder->NativePath());
  if (!patch) return;
  InstallationLevels installation(destRoot);
  for (const std::string& level : Split(relPath, GetPathSeparator()))
    if (!level.empty()) installation.Enter(level);
  MergeLevel(*patch, installation);
}
