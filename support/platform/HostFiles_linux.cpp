// Files on Linux: copies inside the kernel, and the Finder's invisible flag as a user extended
// attribute.
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "support/platform/Host.h"

namespace fw::host {
namespace {
const char* kInvisibleAttribute = "user.tarvstub.invisible";
}  // namespace

int64_t CopyFileRange(int fromFd, int toFd, int64_t count) {
  // A bounded request: the kernel copies a large one in one go and the caller waits all along.
  constexpr int64_t kMostAtOnce = int64_t(64) << 20;
  return ::copy_file_range(fromFd, nullptr, toFd, nullptr, size_t(count < kMostAtOnce ? count : kMostAtOnce), 0);
}

bool CopyFileRangeUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF;
}

bool HasInvisibleFlag(const std::string& path) {
  return ::getxattr(path.c_str(), kInvisibleAttribute, nullptr, 0) >= 0;
}

void SetInvisibleFlag(const std::string& path, bool invisible) {
  if (invisible)
    ::setxattr(path.c_str(), kInvisibleAttribute, "1", 1, 0);
  else
    ::removexattr(path.c_str(), kInvisibleAttribute);
}

}  // namespace fw::host
