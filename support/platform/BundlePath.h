// Where an application bundle lies, found from the path of an executable inside it:
//   FOLDER/<name>.app/Contents/MacOS/<executable>
// The one reading of a bundle out of a path: the framework's default folder and its module loader
// use it, and the support library's bundle layout (support/BundleLayout.h) builds on it.
#pragma once

#include <string>

namespace fw {

// Which "/Contents" of the executable's path ends the bundle's path (the search ignores case, so
// "/contents" counts too). Both answer the same for every bundle that does not itself lie inside a
// folder named Contents; for one that does, the first mark names the outer folder and the last
// mark names the bundle's own.
enum class ContentsMark { First, Last };

struct BundlePath {
  bool found = false;    // the path holds "/Contents"; both texts are empty otherwise
  std::string bundle;    // the bundle, without a trailing "/": /Applications/Setup.app
  std::string contents;  // bundle + "/Contents", spelled as in the path
};

// The bundle whose executable lies at this absolute path.
BundlePath BundleOf(const std::string& executablePath, ContentsMark mark);

}  // namespace fw
