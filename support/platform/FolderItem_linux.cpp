// The host part of file items: renames the C library has no call for, through the system call
// itself (the one-step exchange of two items, and a rename that never replaces).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "support/platform/FolderItem.h"
#include "support/platform/RenameFaults.h"
#include "support/platform/Rename_linux.h"

namespace fw {

namespace {

int Rename2(const std::string& from, const std::string& to, unsigned flags) {
  if (const int fault = internal::InjectedRenameFault(from, to, (flags & RENAME_EXCHANGE) != 0)) {
    errno = fault;
    return -1;
  }
  return host::RenameAt(AT_FDCWD, from, AT_FDCWD, to, flags);
}

}  // namespace

Outcome FolderItem::SwapWith(const FolderItem& other) {
  if (Rename2(NativePath(), other.NativePath(), RENAME_EXCHANGE) == 0) return {};
  return {host::RenameFlagUnsupported(errno) ? ENOTSUP : errno};
}

Outcome FolderItem::RenameToNew(const FolderItem& destination) {
  if (Rename2(NativePath(), destination.NativePath(), RENAME_NOREPLACE) == 0) return {};
  if (!host::RenameFlagUnsupported(errno)) return {errno};
  // A file system without the flag: look first, then rename.
  struct stat st {};
  if (::lstat(destination.NativePath().c_str(), &st) == 0) return {EEXIST};
  return {::rename(NativePath().c_str(), destination.NativePath().c_str()) == 0 ? 0 : errno};
}

}  // namespace fw
