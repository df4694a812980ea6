// File items themselves: naming, properties, the hierarchy of a folder and the operations on an
// item (delete, create, copy, move, permissions), on std::filesystem with POSIX calls where the
// framework's semantics need them. Streams, launching and the special folders have rooms of their own.
#include "support/platform/FolderItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "support/platform/Environment.h"
#include "support/platform/FolderItemInternal.h"
#include "support/platform/Host.h"
#include "support/platform/Process.h"
#include "support/platform/Shell.h"
#include "support/platform/Transcript.h"

namespace fs = std::filesystem;

namespace fw {
namespace item {

// The size check keeps the root as "/": "///" shrinks to "/", and "/a/b//" becomes "/a/b".
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool LStat(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

// Entries of a folder sorted bytewise by name; "." and ".." are never listed.
std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while opening or reading ends the listing quietly, so a folder that cannot be read
  // gives the names read so far, or none.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // std::string compares bytewise, so "B" sorts before "a", and an entry's number stays the same
  // while the folder is unchanged.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace item

using item::LStat;
using item::SortedNames;
using item::StripTrailingSlashes;

// ---------------------------------------------------------------- naming
FolderItem::FolderItem(std::string nativePath) : path_(StripTrailingSlashes(std::move(nativePath))) {}

FolderItemPtr FolderItem::ForPath(const std::string& path) {
  // An embedded NUL would cut the path short at the POSIX calls, so such a path names no item.
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  if (path[0] != '/') {
    std::error_code ec;
    // A relative path is joined to the current working directory but not normalised: "x/../y" in
    // /home/u becomes "/home/u/x/../y".
    auto abs = fs::absolute(path, ec);
    if (ec) return nullptr;
    return std::make_shared<FolderItem>(abs.string());
  }
  return std::make_shared<FolderItem>(path);
}

std::string FolderItem::ResolvedPath() const {
  std::error_code ec;
  fs::path resolved = fs::canonical(path_, ec);
  // canonical fails when any part of the path is missing, and that is what makes the answer empty.
  return ec ? std::string() : resolved.string();
}

std::string FolderItem::ShellPath() const {
  return ShellQuote(path_);
}

std::string FolderItem::Name() const {
  if (path_ == "/") return "/";
  auto slash = path_.rfind('/');
  // A path with no slash can only come from the constructor called directly; it is its own name.
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// ---------------------------------------------------------------- properties
bool FolderItem::Exists() const {
  struct stat st {};
  return LStat(path_, st);
}

bool FolderItem::Directory() const {
  struct stat st {};
  return LStat(path_, st) && S_ISDIR(st.st_mode);
}

bool FolderItem::LeadsToFolder() const {
  struct stat st {};
  // stat follows links, unlike Directory, so a link to a folder answers true here.
  return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::Alias() const {
  struct stat st {};
  return LStat(path_, st) && S_ISLNK(st.st_mode);
}

int64_t FolderItem::Length() const {
  struct stat st {};
  // Following a link, a link to a regular file reports that file's size; pipes and devices report
  // 0.
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return int64_t(st.st_size);
}

bool FolderItem::IsWriteable() const {
  return ::access(path_.c_str(), W_OK) == 0;
}

bool FolderItem::Visible() const {
  std::string name = Name();
  // A leading dot hides the item whatever the host flag says.
  if (!name.empty() && name[0] == '.') return false;
  return !host::HasInvisibleFlag(path_);
}

void FolderItem::SetVisible(bool visible) {
  host::SetInvisibleFlag(path_, !visible);
}

// ---------------------------------------------------------------- hierarchy
FolderItemPtr FolderItem::Parent() const {
  if (path_ == "/" || path_.empty()) return nullptr;
  auto slash = path_.rfind('/');
  if (slash == std::string::npos) return nullptr;
  // "/a" has its only slash at 0, so its parent is "/"; "/a/b" gives "/a".
  return std::make_shared<FolderItem>(slash == 0 ? "/" : path_.substr(0, slash));
}

FolderItemPtr FolderItem::Child(const std::string& name) const {
  // The root is joined without a second slash, so Child("x") of "/" is "/x", not "//x".
  return std::make_shared<FolderItem>(path_ == "/" ? "/" + name : path_ + "/" + name);
}

int FolderItem::Count() const {
  if (!Directory()) return 0;
  return int(SortedNames(path_).size());
}

FolderItemPtr FolderItem::TrueItem(int i) const {
  if (i < 1 || !Directory()) return nullptr;
  // Every call reads the folder again, so entry i may change between calls when the folder does.
  auto names = SortedNames(path_);
  if (size_t(i) > names.size()) return nullptr;
  return Child(names[size_t(i) - 1]);
}

std::vector<FolderItemPtr> FolderItem::TrueItems() const {
  std::vector<FolderItemPtr> items;
  if (!Directory()) return items;
  for (const std::string& name : SortedNames(path_)) items.push_back(Child(name));
  return items;
}

FolderItemPtr FolderItem::Item(int i) const {
  auto item = TrueItem(i);
  if (!item || !item->Alias()) return item;
  std::error_code ec;
  fs::path target = fs::read_symlink(item->NativePath(), ec);
  if (ec) return nullptr;
  // A relative target counts from the link's folder: a link in /f holding "../x" leads to /f/../x,
  // normalised to /x without following any link.
  if (target.is_relative()) target = fs::path(path_) / target;
  target = target.lexically_normal();
  // A link to nothing resolves to no item.
  if (!fs::exists(target, ec)) return nullptr;
  return std::make_shared<FolderItem>(target.string());
}

// ---------------------------------------------------------------- operations
void FolderItem::Delete() {
  struct stat st {};
  // lstat, not stat, so a link is unlinked itself and its target is never touched.
  if (!LStat(path_, st)) {
    lastError_ = errno;
    return;
  }
  // rmdir fails on a folder that still has entries, and that errno is kept.
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(path_.c_str()) : ::unlink(path_.c_str());
  lastError_ = rc == 0 ? 0 : errno;
}

void FolderItem::DeleteTree(const std::function<void()>& perItem) {
  lastError_ = host::RemoveTree(path_, perItem);
}

void FolderItem::CreateAsFolder() {
  // 0777 is narrowed by the process umask.
  lastError_ = ::mkdir(path_.c_str(), 0777) == 0 ? 0 : errno;
}

void FolderItem::CopyFileTo(const FolderItem& destination) {
  lastError_ = host::CopyTree(path_, destination.NativePath());
}

void FolderItem::MoveFileTo(const FolderItem& destination) {
  if (::rename(path_.c_str(), destination.NativePath().c_str()) == 0) {
    lastError_ = 0;
    return;
  }
  // Only a move across file systems (EXDEV) falls back to copying; any other rename error is
  // final.
  if (errno != EXDEV) {
    lastError_ = errno;
    return;
  }
  // Another device: copy, and remove the original only when the copy is whole.
  lastError_ = host::CopyTree(path_, destination.NativePath());
  // When the copy fails, its partial result is removed and the copy's error is kept; the source
  // stays as it was.
  if (lastError_ == 0)
    lastError_ = host::RemoveTree(path_, nullptr);
  else
    host::RemoveTree(destination.NativePath(), nullptr);
}

void FolderItem::OpenToEveryone() {
  lastError_ = host::OpenToEveryoneAt(AT_FDCWD, path_);
  // The transcript records the status even on failure, with ELOOP for a link.
  transcript::Emit("permissions", {{"path", path_}, {"mode", "ugo+rwx"}, {"status", lastError_}});
}

}  // namespace fw
