// The publisher's command list: deletions and copies before the target folder is chosen, and after
// the payload is in place copies of installed items to further places, deletions, folder creations
// and permission changes. Every path goes to the file operations as data; none reaches a shell.
#include <string>
#include <vector>

#include "installer/TarvStubWindow.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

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
      if (!DirectoryExists(destination) && !FileExists(destination)) {
        if (DirectoryExists(source))
          CopyFolder(source, destination);
        else if (FileExists(source))
          CopyFile(source, destination);
      }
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
    if (FileExists(destination)) DeleteFile(destination);
    if (DirectoryExists(source)) {
      if (!CopyFolder(source, destination)) InstallError("Folder Copy Failed: " + ExtractFileName(source));
    } else if (!CopyFile(source, destination)) {
      InstallError("File Copy Failed: " + ExtractFileName(source));
    }
  }
}
