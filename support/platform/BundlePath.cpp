// A bundle's path read out of the path of its executable.
#include "support/platform/BundlePath.h"

#include <string_view>

namespace fw {
namespace {

constexpr std::string_view kContentsMark = "/Contents";

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool ContentsMarkAt(const std::string& path, size_t at) {
  for (size_t k = 0; k < kContentsMark.size(); ++k)
    if (LowerAscii(path[at + k]) != LowerAscii(kContentsMark[k])) return false;
  return true;
}

}  // namespace

BundlePath BundleOf(const std::string& executablePath, ContentsMark mark) {
  BundlePath found;
  for (size_t at = 0; at + kContentsMark.size() <= executablePath.size(); ++at) {
    if (!ContentsMarkAt(executablePath, at)) continue;
    found.found = true;
    found.bundle = executablePath.substr(0, at);
    found.contents = executablePath.substr(0, at + kContentsMark.size());
    if (mark == ContentsMark::First) break;
  }
  return found;
}

}  // namespace fw
