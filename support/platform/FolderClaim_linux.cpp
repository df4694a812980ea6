// Folder claims as advisory locks on the folder itself.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/platform/FolderClaim.h"

namespace fw {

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

}  // namespace fw
