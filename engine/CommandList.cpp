// The publisher's command list: deletions and copies before the target folder is chosen, and after
// the payload is in place copies of installed items to further places, deletions, folder creations
// and permission changes. Every path goes to the file operations as data; none reaches a shell.
// A copy writes only into folders it holds open, each reached from the top, so a link on the
// destination's way that someone else could have put there (refused by the folder check with its
// message, or put there meanwhile) never takes the copy, or the removal of what stood there, anywhere
// else; only a link that root or the installer's own user alone could have made is followed. A
// deletion and a permission change take the same way to the folder that holds their item, and act on
// the item itself; a way they are refused is shown nowhere (the framework records it).
#include <cerrno>
#include <string>
#include <vector>

#include "installer/TarvStubWindow.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"
#include "support/platform/HeldFolder.h"

using namespace ViewConst;

namespace {

struct Entry {
  std::string key;    // before the first "="
  std::string value;  // between the first and the second "="
};

Entry ParseEntry(const std::string& entry) {
  return {NthField(entry, "=", 1), NthField(entry, "=", 2)};
}

// Keys are matched without regard to case.
bool KeyIs(const std::string& key, const char* name) {
  return NonCaseMatch(key, name);
}

// A path beginning with "UserAccount/" (in any case) names a place in the user's home folder.
std::string ExpandUserAccount(const std::string& path) {
  static const std::string kPrefix = "UserAccount/";
  if (Pos(kPrefix, path) != 1) return path;
  return fw::SpecialFolder::UserHome()->NativePath() + "/" + path.substr(kPrefix.size());
}

// An absolute path as its text reads: a "." level is passed over and a ".." level takes back the
// level before it ("/.." stays at the top), before anything is looked at or made. So every test and
// every action of an entry work on the one place its text names, whatever a link on the way or a
// level that is not there yet would make of it, and a level named only to be left again is never
// made. A relative path, and one without such levels, stays as it is.
std::string AsItReads(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::vector<std::string> levels;
  bool changed = false;
  for (size_t at = 1; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(at, end - at);
    if (level == "." || level == "..") {
      changed = true;
      if (level == ".." && !levels.empty()) levels.pop_back();
    } else if (!level.empty()) {
      levels.push_back(level);
    }
    at = end + 1;
  }
  if (!changed) return path;
  std::string read;
  for (const std::string& level : levels) read += "/" + level;
  if (read.empty()) return "/";
  return path.back() == '/' ? read + "/" : read;
}

// A path value of the post-install pass, as the file system is to take it.
std::string PathOf(const std::string& value) {
  return AsItReads(ExpandUserAccount(value));
}

void InstallError(const std::string& body) {
  fw::MsgBox("Install Error" + gLineBreak + gLineBreak + body);
}

using Kind = fw::HeldFolder::Kind;

// An absolute path cut before its last level, trailing separators dropped: false when there is no
// such level.
bool SplitLast(std::string path, std::string& folder, std::string& name) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return false;
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
  return fw::HeldFolder::IsOneName(name);
}

// The missing levels of a copy's folder, each made in the folder above it held open, so that a link
// put on the way while they are made takes nothing elsewhere; the level that stops the making is
// shown as the folder check shows it ("FILE ALREADY EXISTS." for something that is no folder, a
// link that is not trusted included; "VOLUME NOT FOUND." for a level that cannot be made). Which
// levels were made goes to `made`, when given.
void MakeLevels(std::string folder, fw::HeldFolder::Made* made = nullptr) {
  DropTrailingPathSeparator(folder);
  if (folder.empty() || folder[0] != '/') {
    ForceDirectories(folder, true);
    return;
  }
  fw::HeldFolder::Stop stop;
  if (fw::HeldFolder::Reach(folder, true, &stop, made)) return;
  const bool notAFolder = stop.error == ENOTDIR || stop.error == ELOOP;
  GlobalsZu::gConflictType = 999;
  GlobalsZu::gErrorString = GlobalsZu::MyGetString(notAFolder ? 36 : 34) + stop.level;
  PoseConflictDialog();
}

bool SameItem(const fw::HeldFolder::Entry& a, const fw::HeldFolder::Entry& b) {
  return a.kind != Kind::kNone && a.device == b.device && a.inode == b.inode;
}

// The level `names[at]` of `holder` and those below it, deepest first, each taken away while it is an
// empty folder: what stands there otherwise stays.
void RemoveEmptyLevels(fw::HeldFolder& holder, const std::vector<std::string>& names, size_t at) {
  if (at == names.size()) return;
  if (fw::HeldFolderPtr level = holder.Sub(names[at])) RemoveEmptyLevels(*level, names, at + 1);
  if (holder.Look(names[at]).kind == Kind::kFolder) holder.Remove(names[at]);
}

// A copy of either pass, once it is to be made. The destination's folder is held level by level
// from the top (a link on the way only when it is trusted), and so is the destination itself when
// it is a trusted link; what stands there is removed as itself (a folder that still holds entries
// stays), then a file or a link is copied in as itself, and a folder is made or kept and filled
// entry by entry, every write through the folders held. False when any of it fails, and at once
// when the destination's folder cannot be held, or when the destination is the item itself. A copy
// that lies inside the folder copied (seen before it starts, or met on the way whatever led there)
// fails with `intoItself` set: a folder it made goes again with everything it put there (while the
// name still holds that folder), but a folder that stood there already stays, with what was merged
// into it by then.
bool CopyItem(const std::string& source, const std::string& destination, bool& intoItself) {
  intoItself = false;
  std::string sourceFolder, sourceName, destinationFolder, name;
  if (!SplitLast(source, sourceFolder, sourceName) || !SplitLast(destination, destinationFolder, name))
    return false;
  // The item copied is read wherever its path leads.
  const fw::HeldFolderPtr from = fw::HeldFolder::Open(sourceFolder);
  fw::HeldFolderPtr into = fw::HeldFolder::Reach(destinationFolder);
  if (!from || !into) return false;
  fw::HeldFolder::Stop stop;
  if (fw::HeldFolderPtr there = into->FollowTrusted(name, &stop))
    into = std::move(there);
  else if (stop.error)
    return false;
  const fw::HeldFolder::Entry item = from->Look(sourceName), existing = into->Look(name);
  if (item.kind == Kind::kNone) return false;
  if (SameItem(existing, item)) return false;
  if (item.kind != Kind::kFolder) {
    if (existing.kind != Kind::kNone) into->Remove(name);
    return into->CopyIn(*from, sourceName, name) == 0;
  }
  const fw::HeldFolderPtr sourceItself = from->Sub(sourceName);
  if (!sourceItself) return false;
  // A copy inside its own source would find itself among the entries to copy, without end.
  intoItself = into->Within(*sourceItself);
  if (intoItself) return false;
  if (existing.kind != Kind::kNone) into->Remove(name);
  const bool made = into->Look(name).kind == Kind::kNone && into->MakeSub(name) == 0;
  const fw::HeldFolderPtr destinationItself = into->Sub(name);
  if (destinationItself && CopyFolderEntries(*sourceItself, *destinationItself, &intoItself)) return true;
  if (made && intoItself)
    into->RemoveTreeIfStill(name, *destinationItself);
  else if (made)
    into->Remove(name);
  return false;
}

// "delete" and "preinstalldelete": the item with everything in it, as itself (a link as a link),
// in the folder that holds it, reached as a copy's destination's folder is.
void DeleteItem(const char* key, const std::string& path) {
  fw::HeldFolder::RemoveItem(path, key, fw::BackgroundYield);
}

// "allusersfullaccess": the item itself opened to everyone, never what a link there leads to.
void OpenItemToEveryone(const std::string& path) {
  fw::HeldFolder::OpenItemToEveryone(path, "allusersfullaccess");
}

}  // namespace

void TarvStubWindow::PreInstallCopy() {
  if (fPostCopy.empty()) return;
  for (const std::string& text : Split(fPostCopy, "|")) {
    const Entry entry = ParseEntry(text);
    if (KeyIs(entry.key, "preinstalldelete")) {
      DeleteItem("preinstalldelete", AsItReads(entry.value));
    } else if (KeyIs(entry.key, "preinstallcopy")) {
      const std::string source = AsItReads(NthField(entry.value, ";", 1));
      const std::string destination = AsItReads(NthField(entry.value, ";", 2));
      bool intoItself = false;
      // An existing destination is the publisher's sign that the copy has been made before.
      if (!DirectoryExists(destination) && !FileExists(destination) && FileExists(source))
        CopyItem(source, destination, intoItself);
    }
    fw::BackgroundYield();
  }
}

void TarvStubWindow::PostInstallCopy() {
  if (fPostCopy.empty()) return;
  for (const std::string& text : Split(fPostCopy, "|")) {
    fw::BackgroundYield();
    const Entry entry = ParseEntry(text);
    const std::string& key = entry.key;
    std::string value = entry.value;

    if (KeyIs(key, "delete") && !value.empty()) {
      DeleteItem("delete", PathOf(value));
      continue;
    }
    if (KeyIs(key, "createfolder") && !value.empty()) {
      const std::string path = PathOf(value);
      // Made as a copy's levels are: a link on the way only when it is trusted, nothing through one
      // put there meanwhile.
      if (!DirectoryExists(path)) MakeLevels(path);
      continue;
    }
    if (KeyIs(key, "preinstalldelete") || KeyIs(key, "preinstallcopy")) continue;
    if (KeyIs(key, "allusersfullaccess") && !value.empty()) {
      OpenItemToEveryone(PathOf(value));
      continue;
    }
    if (key.empty() || value.empty()) {
      InstallError("Contact Publisher");
      continue;
    }

    // A copy rule: the installed item named by the key goes to the destination, when the
    // condition allows it. A brace test, when present, decides alone.
    const std::string source = fTargetFolder + "/" + key;
    bool ok = true;
    if (value[0] == '[') {
      value.erase(0, 1);
      const std::string condition = NthField(value, "]", 1);
      value = NthField(value, "]", 2);
      ok = DirectoryExists(PathOf(condition));
    }
    if (!value.empty() && value[0] == '{') {
      value.erase(0, 1);
      value = NthField(value, "}", 1);
      const std::string there = PathOf(value);
      ok = !FileExists(there) && !DirectoryExists(there);
    }
    if (!ok) continue;

    const std::string destination = PathOf(value);
    const std::string parent = MyExtractFilePath(destination);
    if (!FileExists(source)) {
      InstallError("Missing File: " + ExtractFileName(source));
      continue;
    }
    fw::HeldFolder::Made made;
    if (!parent.empty() && !DirectoryExists(parent)) MakeLevels(parent, &made);
    const bool folder = DirectoryExists(source);
    bool intoItself = false;
    if (CopyItem(source, destination, intoItself)) continue;
    // A copy into its own source leaves nothing behind, the levels made for it included.
    if (intoItself && made.above) RemoveEmptyLevels(*made.above, made.names, 0);
    InstallError((folder ? "Folder Copy Failed: " : "File Copy Failed: ") + ExtractFileName(source));
  }
}
