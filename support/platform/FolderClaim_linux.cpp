// Folder claims as advisory locks on the folder itself.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/platform/FolderClaim.h"
#include "support/platform/Process.h"
#include "support/platform/Transcript.h"

namespace fw {
namespace {

// A claim is held by every process of the run that made it; when that run has been killed, its
// helpers end with it, but a moment later. So a claim found held is waited for this long (real
// time) before it counts as another installer's.
constexpr auto kEndingHolderPatience = std::chrono::seconds(3);

// The exclusive lock, waited for while it may be a killed run's ending helpers that hold it. The
// transcript says when the wait begins.
bool Lock(int fd, const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + kEndingHolderPatience;
  bool waiting = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!waiting && errno == EWOULDBLOCK) {
      waiting = true;
      transcript::Emit("claim-wait", {{"path", path}});
    }
    if (std::chrono::steady_clock::now() >= end) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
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
    // A folder of the user's own found at another mode (open to others, left so by hand or by a
    // tool) is made private again, through the handle in hand and before anything in it is used:
    // from here on nobody else can add to what it holds. Refusing it instead would strand whatever an earlier
    // run keeps there, a parked installation included, behind a folder nobody asked to fix.
    if ((own.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
      ::close(fd);
      return Result::kFailed;
    }
    if (!Lock(fd, path)) {
      const int error = errno;
      ::close(fd);
      return error == EWOULDBLOCK ? Result::kBusy : Result::kFailed;
    }
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino) {
      claim.reset(new FolderClaim(fd, leftOver));
      // Every helper of the run holds the claim too, so that it lasts while anything the run
      // started may still write into the folder.
      internal::HandToHelpers(fd);
      return Result::kClaimed;
    }
    ::close(fd);
  }
  return Result::kBusy;
}

FolderClaim::~FolderClaim() {
  if (handle_ < 0) return;
  internal::WithdrawFromHelpers(handle_);
  ::close(handle_);
}

}  // namespace fw
