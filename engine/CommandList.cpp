// The publisher's command list: deletions and copies before the target folder is chosen, and after
// the payload is in place copies of installed items to further places, deletions, folder creations
// and permission changes. Every path goes to the file operations as data; none reaches a shell.
// A copy writes only into folders it holds open, each reached from the top as itself, so a link
// anywhere on the destination's way (refused by the folder check with its message, or put there
// meanwhile) never takes the copy, or the removal of what stood there, anywhere else.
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

// The folder at an absolute path, reached from the top one level at a time, each level taken as
// itself: nullptr when a level is missing, is no folder, is a link (wherever it leads) or is "..".
fw::HeldFolderPtr HoldEveryLevel(const std::string& folder) {
  fw::HeldFolderPtr held = fw::HeldFolder::Open("/");
  for (size_t at = 1; held && at < folder.size();) {
    size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    const std::string level = folder.substr(at, end - at);
    at = end + 1;
    if (!level.empty() && level != ".") held = held->Sub(level);
  }
  return held;
}

// A copy of either pass, once it is to be made: what stands at the destination is
// removed as itself (a folder that still holds entries stays), then a file or a link is copied in
// as itself, and a folder is made or kept and filled entry by entry. False when any of it fails,
// and at once when the destination's folder cannot be held.
bool CopyItem(const std::string& source, const std::string& destination) {
  std::string sourceFolder, sourceName, destinationFolder, name;
  if (!SplitLast(source, sourceFolder, sourceName) || !SplitLast(destination, destinationFolder, name))
    return false;
  // The item copied is read wherever its path leads.
  const fw::HeldFolderPtr from = fw::HeldFolder::Open(sourceFolder);
  const fw::HeldFolderPtr into = HoldEveryLevel(destinationFolder);
  if (!from || !into) return false;
  if (into->Look(name).kind != Kind::kNone) into->Remove(name);
  const Kind kind = from->Look(sourceName).kind;
  if (kind != Kind::kFolder) return kind != Kind::kNone && into->CopyIn(*from, sourceName, name) == 0;
  if (into->Look(name).kind == Kind::kNone) into->MakeSub(name);
  const fw::HeldFolderPtr sourceItself = from->Sub(sourceName);
  const fw::HeldFolderPtr destinationItself = into->Sub(name);
  return sourceItself && destinationItself && CopyFolderEntries(*sourceItself, *destinationItself);
}

}  // namespace

void TarvStubWindow::PreInstallCopy() {
  if (fPostCopy.empty()) return;
  for (const std::string& text : Split(fPostCopy, "|")) {
    const Entry entry = ParseEntry(text);
    if (KeyIs(entry.key, "preinstalldelete")) {
      DeleteFolderOrApp(entry.value);
    } else if (KeyIs(entry.key, "preinstallcopy")) {
      const std::string source = NthField(entry.value, ";", 1);
      const std::string destination = NthField(entry.value, ";", 2);
      // An existing destination is the publisher's sign that the copy has been made before.
      if (!DirectoryExists(destination) && !FileExists(destination) && FileExists(source))
        CopyItem(source, destination);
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
      DeleteFolderOrApp(ExpandUserAccount(value));
      continue;
    }
    if (KeyIs(key, "createfolder") && !value.empty()) {
      const std::string path = ExpandUserAccount(value);
      if (!DirectoryExists(path)) ForceDirectories(path, true);
      continue;
    }
    if (KeyIs(key, "preinstalldelete") || KeyIs(key, "preinstallcopy")) continue;
    if (KeyIs(key, "allusersfullaccess") && !value.empty()) {
      AllUsersFullAccessOnMac(GlobalsZu::MyGetFolderItem(ExpandUserAccount(value)));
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
      ok = DirectoryExists(ExpandUserAccount(condition));
    }
    if (!value.empty() && value[0] == '{') {
      value.erase(0, 1);
      value = NthField(value, "}", 1);
      const std::string there = ExpandUserAccount(value);
      ok = !FileExists(there) && !DirectoryExists(there);
    }
    if (!ok) continue;

    const std::string destination = ExpandUserAccount(value);
    const std::string parent = MyExtractFilePath(destination);
    if (!FileExists(source)) {
      InstallError("Missing File: " + ExtractFileName(source));
      continue;
    }
    if (!parent.empty() && !DirectoryExists(parent)) ForceDirectories(parent, true);
    const bool folder = DirectoryExists(source);
    if (!CopyItem(source, destination))
      InstallError((folder ? "Folder Copy Failed: " : "File Copy Failed: ") + ExtractFileName(source));
  }
}
