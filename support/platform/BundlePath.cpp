// A bundle's path read out of the path of its executable.
#include "support/platform/BundlePath.h"

#include <string_view>

#include "support/platform/HeldFolder.h"

namespace fw {
namespace {

// The mark starts with a slash, so it only matches at the start of a path level, but nothing after
// it has to be a slash: "/ContentsX" matches too.
constexpr std::string_view kContentsMark = "/Contents";

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Compares ASCII letters without regard to case; the caller keeps at + kContentsMark.size() within
// the path, so no index here passes its end.
bool ContentsMarkAt(const std::string& path, size_t at) {
  for (size_t k = 0; k < kContentsMark.size(); ++k)
    if (LowerAscii(path[at + k]) != LowerAscii(kContentsMark[k])) return false;
  return true;
}

}  // namespace

BundlePath BundleOf(const std::string& executablePath, ContentsMark mark) {
  BundlePath found;
  // With "/A.app/Contents/MacOS/x", the mark matches at 6, giving bundle "/A.app" and contents
  // "/A.app/Contents". With ContentsMark::Last the scan goes on, and each later match replaces the
  // earlier one.
  for (size_t at = 0; at + kContentsMark.size() <= executablePath.size(); ++at) {
    if (!ContentsMarkAt(executablePath, at)) continue;
    found.found = true;
    found.bundle = executablePath.substr(0, at);
    found.contents = executablePath.substr(0, at + kContentsMark.size());
    if (mark == ContentsMark::First) break;
  }
  return found;
}

BundlePath BundleHolding(const std::string& executablePath) {
  constexpr std::string_view kLevels = "/Contents/MacOS/";
  BundlePath found;
  const size_t name = executablePath.rfind('/');
  // For "/B.app/Contents/MacOS/run", the last slash is at 21, so name + 1 is 22 and the levels
  // start at 22 - 16 = 6. A shorter prefix cannot hold them.
  if (name == std::string::npos || name + 1 < kLevels.size()) return found;
  const size_t contents = name + 1 - kLevels.size();
  // Unlike BundleOf, this compare is exact: "/contents/macos/" does not match.
  if (executablePath.compare(contents, kLevels.size(), kLevels) != 0) return found;
  // The bundle and the executable are levels of their own: names, the bundle below the top.
  const std::string bundle = executablePath.substr(0, contents);
  // When the bundle holds no slash, rfind gives npos and the name becomes the whole text. The
  // check below then refuses it because it does not start with '/'.
  const std::string bundleName = bundle.substr(bundle.rfind('/') + 1);
  const std::string executableName = executablePath.substr(name + 1);
  if (bundle.empty() || bundle[0] != '/' || !HeldFolder::IsOneName(bundleName) ||
      !HeldFolder::IsOneName(executableName))
    return found;
  found.found = true;
  found.bundle = bundle;
  // The compare above matched exactly, so the spelling here is the path's own.
  found.contents = found.bundle + "/Contents";
  return found;
}

}  // namespace fw
