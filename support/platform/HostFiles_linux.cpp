// The Finder's invisible flag on Linux: a user extended attribute.
#include <sys/xattr.h>

#include "support/platform/Host.h"

namespace fw::host {
namespace {
const char* kInvisibleAttribute = "user.tarvstub.invisible";
}  // namespace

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
