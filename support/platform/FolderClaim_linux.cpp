// Folder claims as advisory locks on the folder itself, and the one-step exchange of two items.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "support/platform/FolderClaim.h"
#include "support/platform/FolderItem.h"
#include "support/platform/RenameFaults.h"

namespace fw {

namespace {

int Rename2(const std::string& from, const std::string& to, unsigned flags) {
  if (const int fault = internal::InjectedRenameFault(from, to, (flags & RENAME_EXCHANGE) != 0)) {
    errno = fault;
    return -1;
  }
  // Through the system call itself: older C libraries have no wrapper for it.
  return int(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

}  // namespace

FolderClaim::Result FolderClaim::Claim(const std::string& path, std::unique_ptr<FolderClaim>& claim) {
  claim.reset();
  // A claim can meet a holder that removes the folder as it lets go: then it starts over on the new
  // folder of that name. A few rounds settle any such race.
  for (int round = 0; round < 8; ++round) {
    bool leftOver = false;
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno != EEXIST) return Result::kFailed;
      leftOver = true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Result::kFailed;
    struct stat own {};
    if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid()) {
      ::close(fd);
      return Result::kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      return error == EWOULDBLOCK ? Result::kBusy : Result::kFailed;
    }
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino) {
      claim.reset(new FolderClaim(fd, leftOver));
      return Result::kClaimed;
    }
    ::close(fd);
  }
  return Result::kBusy;
}

FolderClaim::~FolderClaim() {
  if (handle_ >= 0) ::close(handle_);
}

void FolderItem::SwapWith(const FolderItem& other) {
  if (Rename2(NativePath(), other.NativePath(), RENAME_EXCHANGE) == 0) {
    lastError_ = 0;
    return;
  }
  lastError_ = (errno == EINVAL || errno == ENOSYS) ? ENOTSUP : errno;
}

void FolderItem::RenameToNew(const FolderItem& destination) {
  if (Rename2(NativePath(), destination.NativePath(), RENAME_NOREPLACE) == 0) {
    lastError_ = 0;
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    lastError_ = errno;
    return;
  }
  // A file system without the flag: look first, then rename.
  struct stat st {};
  if (::lstat(destination.NativePath().c_str(), &st) == 0) {
    lastError_ = EEXIST;
    return;
  }
  lastError_ = ::rename(NativePath().c_str(), destination.NativePath().c_str()) == 0 ? 0 : errno;
}

}  // namespace fw
