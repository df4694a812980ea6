// New items placed in a held folder the way an archive's expansion places its entries: each made new
// relative to the folder's handle and never through a link; a file filled, and given its permissions
// and times, through its own descriptor while only its owner may use it; and whatever stood at the
// name replaced as itself, by a rename inside the same folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "support/platform/Descriptor.h"
#include "support/platform/HeldFolder.h"

namespace fw {
namespace {

using host::Errno;
using host::Fd;

// Tries `make` under names of its own (hidden, and unlike any an archive would place) until one is
// free; answers 0 with the name used in `spare`, or the error of the last try.
template <class Make>
int MakeUnderSpareName(const Make& make, std::string& spare) {
  static std::atomic<unsigned> counter{0};
  int error = EEXIST;
  for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
    spare = ".tarvstub-new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    error = make(spare);
  }
  return error;
}

// Puts the item made under `spare` in place of `name`. A file or a link there is replaced as itself
// by the rename; an empty folder goes first, any other refuses the rename.
int ReplaceWith(int dirFd, const std::string& spare, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
    return Errno();
  return ::renameat(dirFd, spare.c_str(), dirFd, name.c_str()) == 0 ? 0 : Errno();
}

// Removes the entry `name` when it is still the file open as `fd`, and nothing else.
void RemoveIfStill(int dirFd, const std::string& name, int fd) {
  struct stat made {};
  struct stat now {};
  if (::fstat(fd, &made) == 0 && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      made.st_dev == now.st_dev && made.st_ino == now.st_ino)
    ::unlinkat(dirFd, name.c_str(), 0);
}

}  // namespace

int HeldFolder::MakeSub(const std::string& name, unsigned mode) {
  if (!IsOneName(name)) return EINVAL;
  return ::mkdirat(fd_, name.c_str(), mode_t(mode & 07777)) == 0 ? 0 : Errno();
}

int HeldFolder::PlaceFile(const std::string& name, const std::function<int(int fd)>& fill, unsigned mode,
                          const std::timespec* times) {
  if (!IsOneName(name)) return EINVAL;
  constexpr int kNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Fd file(::openat(fd_, name.c_str(), kNew, 0600));
  std::string made = name;
  if (!file.Valid()) {
    if (errno != EEXIST) return Errno();
    const int error = MakeUnderSpareName(
        [&](const std::string& spare) {
          file.Reset(::openat(fd_, spare.c_str(), kNew, 0600));
          return file.Valid() ? 0 : Errno();
        },
        made);
    if (error) return error;
  }
  int error = fill(file.Get());
  if (!error && ::fchmod(file.Get(), mode_t(mode & 07777)) != 0) error = Errno();
  if (!error && times && ::futimens(file.Get(), times) != 0) error = Errno();
  if (!error && made != name) error = ReplaceWith(fd_, made, name);
  if (error) RemoveIfStill(fd_, made, file.Get());
  return error;
}

int HeldFolder::PlaceLink(const std::string& name, const std::string& target, const std::timespec* times) {
  if (!IsOneName(name)) return EINVAL;
  std::string made = name;
  if (::symlinkat(target.c_str(), fd_, name.c_str()) != 0) {
    if (errno != EEXIST) return Errno();
    const int error = MakeUnderSpareName(
        [&](const std::string& spare) {
          return ::symlinkat(target.c_str(), fd_, spare.c_str()) == 0 ? 0 : Errno();
        },
        made);
    if (error) return error;
  }
  int error = 0;
  if (times && ::utimensat(fd_, made.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) error = Errno();
  if (!error && made != name) error = ReplaceWith(fd_, made, name);
  if (error) {
    struct stat st {};
    if (::fstatat(fd_, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      ::unlinkat(fd_, made.c_str(), 0);
  }
  return error;
}

int HeldFolder::SetOwn(unsigned mode, const std::timespec* times) {
  if (::fchmod(fd_, mode_t(mode & 07777)) != 0) return Errno();
  return times && ::futimens(fd_, times) != 0 ? Errno() : 0;
}

}  // namespace fw
