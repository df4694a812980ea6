// The host part of file items: renames the C library has no call for, through the system call
// itself (the one-step exchange of two items, and a rename that never replaces).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/platform/FolderItem.h"
#include "support/platform/Rename_linux.h"

namespace fw {

Outcome FolderItem::SwapWith(const FolderItem& other) {
  if (host::RenameAt(AT_FDCWD, NativePath(), AT_FDCWD, other.NativePath(), RENAME_EXCHANGE) == 0) return {};
  return {host::RenameFlagUnsupported(errno) ? ENOTSUP : errno};
}

Outcome FolderItem::RenameToNew(const FolderItem& destination) {
  if (host::RenameAt(AT_FDCWD, NativePath(), AT_FDCWD, destination.NativePath(), RENAME_NOREPLACE) == 0)
    return {};
  if (!host::RenameFlagUnsupported(errno)) return {errno};
  // A file system without the flag: look first, then rename.
  struct stat st {};
  if (::lstat(destination.NativePath().c_str(), &st) == 0) return {EEXIST};
  return {host::RenameAt(AT_FDCWD, NativePath(), AT_FDCWD, destination.NativePath(), 0) == 0 ? 0 : errno};
}

}  // namespace fw
