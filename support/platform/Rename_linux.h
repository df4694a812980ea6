// Renames the C library has no call for on Linux: the one-step exchange of two entries and a rename
// that never replaces, through the system call itself (older C libraries have no wrapper for it).
// Every rename of the host's file items, held folders and merges goes through here, so the tests'
// injected faults reach them all. Nothing outside support/platform/ includes this.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/platform/RenameFaults.h"

namespace fw::host {

// The path of the entry `name` of the folder open as `dir` (AT_FDCWD: `name` is the path itself),
// as the fault rules name it.
inline std::string PathOfEntry(int dir, const std::string& name) {
  if (dir == AT_FDCWD) return name;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(dir)).c_str(), buffer, sizeof buffer);
  if (n <= 0) return name;
  std::string folder(buffer, size_t(n));
  if (folder != "/") folder += "/";
  return folder + name;
}

// renameat2: 0, or -1 with errno set. RENAME_EXCHANGE or RENAME_NOREPLACE in flags, or 0 for a
// plain rename that replaces what stands at `to`.
inline int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) {
  if (internal::RenameFaultsSet()) {
    if (const int fault = internal::InjectedRenameFault(PathOfEntry(fromDir, from), PathOfEntry(toDir, to),
                                                        (flags & RENAME_EXCHANGE) != 0)) {
      errno = fault;
      return -1;
    }
  }
  if (flags == 0) return ::renameat(fromDir, from.c_str(), toDir, to.c_str());
  return int(::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), flags));
}

// The file system (or the kernel) has no such rename: neither the flag nor the call.
inline bool RenameFlagUnsupported(int error) {
  return error == EINVAL || error == ENOSYS;
}

}  // namespace fw::host
