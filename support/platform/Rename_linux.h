// Renames the C library has no call for on Linux: the one-step exchange of two entries and a rename
// that never replaces, through the system call itself (older C libraries have no wrapper for it).
// Shared by the host's file-item and held-folder sources; nothing else includes this.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace fw::host {

// renameat2: 0, or -1 with errno set. RENAME_EXCHANGE or RENAME_NOREPLACE in flags.
inline int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) {
  return int(::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), flags));
}

// The file system (or the kernel) has no such rename: neither the flag nor the call.
inline bool RenameFlagUnsupported(int error) {
  return error == EINVAL || error == ENOSYS;
}

}  // namespace fw::host
