// What the expansion and the creation of zip archives share: the size of the blocks they move and
// how a failure reads.
#pragma once

#include <archive.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace tarvzip::shared {

constexpr size_t kBlock = 64 * 1024;

// `what` and the system's words for errno.
inline std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// libarchive's words for its last failure, or `fallback` when it has none.
inline std::string ArchiveError(archive* a, const std::string& fallback) {
  const char* s = archive_error_string(a);
  return s ? s : fallback;
}

}  // namespace tarvzip::shared
