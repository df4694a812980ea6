// Where an application bundle lies, found from the path of an executable inside it:
//   FOLDER/<name>.app/Contents/MacOS/<executable>
// Two readings of a bundle out of a path. BundleOf searches for "/Contents" as the system's own
// routines do, and the support library's bundle layout (support/BundleLayout.h) builds on it.
// BundleHolding takes whole path levels with their exact names: the framework's own readings (its
// default folder, its module loader, the application's name) use it, so that a folder anyone may
// make, whose name merely holds "contents", never counts as the program's bundle.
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

// The bundle whose Contents/MacOS folder holds the executable at this absolute path: the path's last
// three levels are exactly "Contents", "MacOS" and a name, below a bundle level of its own. Nothing
// is found for any other path, whatever its names hold in any case.
BundlePath BundleHolding(const std::string& executablePath);

}  // namespace fw
