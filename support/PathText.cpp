// Path text: splitting, extensions, ancestor levels, file items for paths, and the trace.
#include <stdexcept>

#include "support/GlobalsZu.h"
#include "support/SupportInternal.h"
#include "support/ViewConst.h"

namespace ViewConst {

namespace {

// 0-based index of the last separator; npos when there is none.
size_t LastSeparator(const std::string& path) { return path.rfind('/'); }

// 0-based index of the dot that starts the last level's extension; npos when the level has none.
size_t ExtensionDot(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/') return std::string::npos;
    if (path[i] == '.') return i;
  }
  return std::string::npos;
}

std::string DropLastCharacter(std::string s) {
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace

std::string GetPathSeparator() { return "/"; }

std::string ExtractFilePath(const std::string& path) {
  size_t sep = LastSeparator(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string ExtractFileExt(const std::string& path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string MyExtractFilePath(const std::string& path) {
  std::string parent = DropLastCharacter(ExtractFilePath(path));
  // Only one bundle level is skipped: the folder holding an application rather than the bundle.
  if (NonCaseMatch(ExtractFileExt(parent), ".app")) parent = DropLastCharacter(ExtractFilePath(parent));
  return parent;
}

void DropTrailingPathSeparator(std::string& path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
}

std::string DirectoryPathExtract(const std::string& path, int n) {
  DebugConsole("DPE0");
  const std::string separator = GetPathSeparator();
  DebugConsole("DPE1");
  int count = 0, pos = 0;
  std::string result;
  do {
    pos = PosAfter(separator, path, pos + 1);
    DebugConsole("DPE2");
    ++count;
    if (count == n) result = pos > 0 ? path.substr(0, size_t(pos - 1)) : path;
    support_internal::Yield();
  } while (count != n && pos != 0);
  DebugConsole("DPE3");
  return result;
}

std::string MyAbsolutePath(const fw::FolderItemPtr& item) {
  if (!item) return {};
  std::string path = item->NativePath();
  // A folder reached through a link is a folder too: its path must end with the separator, or a
  // name appended to it would land beside the link instead of inside the folder it leads to.
  if (item->LeadsToFolder() && !path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string StartupVolumeName() {
  // The name of the system volume's root folder; the real root has no name of its own, and the
  // start-up volume then goes by the usual default.
  fw::FolderItemPtr system = fw::SpecialFolder::System();
  fw::FolderItemPtr root = system ? system->Parent() : nullptr;
  std::string name = root ? root->Name() : std::string();
  if (name.empty() || name == "/") name = "Macintosh HD";
  return name;
}

std::string CocoaToCarbonPath(const std::string& path) {
  if (path.empty()) return {};
  return CocoaToCarbonPath(path, StartupVolumeName());
}

std::string CocoaToCarbonPath(const std::string& path, const std::string& bootVolume) {
  if (path.empty()) return {};
  std::string rest = path;
  const std::string volumes = "/Volumes/";
  if (Pos(volumes, path) == 1) {
    rest = path.substr(volumes.size());
    // A volume of its own, the start-up volume included, is named by its mount point.
    if (Pos("/", rest) > 1) return ReplaceCh1WithCh2(rest, "/", ":");
  }
  if (!rest.empty() && rest[0] == '/') return bootVolume + ReplaceCh1WithCh2(rest, "/", ":");
  return rest;
}

void DebugConsole(const std::string& text) {
  if (gDebugConsole) {
    fw::FolderItemPtr desktop = fw::SpecialFolder::Desktop();
    fw::FolderItemPtr log = desktop ? desktop->Child("lidmorart.log") : nullptr;
    if (!log || !log->AppendLine(text)) throw std::runtime_error("cannot append to the trace file lidmorart.log");
  }
  gDebugStr = text;
}

}  // namespace ViewConst

namespace GlobalsZu {

fw::FolderItemPtr MyGetFolderItem(const std::string& path) {
  if (path.empty() || path[0] != '/') return nullptr;
  return fw::FolderItem::ForPath(path);
}

}  // namespace GlobalsZu
