// Where the parts of the installer's own bundle lie, found from the running executable's path:
//   FOLDER/<name>.app/Contents/MacOS/<executable>
//   FOLDER/<name>.app/Contents/Resources/Data2 (or Data#1, the first piece of a split payload)
//   FOLDER/Data#2 ... FOLDER/Data#End
//   FOLDER/.tarvstub-split-copy (only beside the copy of the installer that a split setup started)
#pragma once

#include <string>

#include "support/platform/BundlePath.h"

namespace bundle {

// Which "/Contents" of the executable's path ends the bundle's path (see fw::ContentsMark).
//   First: the configuration reader, the execute-before launcher, the payload step and the option
//          expansion look for the bundle's Resources folder this way.
//   Last:  the folder that holds the bundle (the application path) is found this way, so that the
//          pieces beside the bundle, the prefix "SetupFolder/" and the folder chooser's start are
//          right wherever the bundle lies.
using ContentsMark = fw::ContentsMark;

struct Layout {
  bool found = false;      // the path holds "/Contents"; every text below is empty otherwise
  std::string bundle;      // the bundle, without a trailing "/": /Applications/Setup.app
  std::string resources;   // bundle + "/Contents/Resources/" ("Contents" spelled as in the path)
  std::string payload;     // resources + "Data2"
  std::string firstPiece;  // resources + "Data#1"
  std::string folder;      // the folder holding the bundle, ending with "/" (where "Data#2" lies)
};

// The layout of a bundle whose executable lies at this absolute path.
Layout LayoutOf(const std::string& executablePath, ContentsMark mark);

// The layout of the running installer's bundle; not found without an application or executable.
Layout RunningLayout(ContentsMark mark);

// The path of a later piece of a split payload beside the bundle: "Data#" + number, or "Data#End".
std::string PiecePath(const Layout& layout, int number);
std::string LastPiecePath(const Layout& layout);
// The same in a given folder (ending with "/"), such as the disc a split setup's copy reads from.
std::string PiecePath(const std::string& folder, int number);
std::string LastPiecePath(const std::string& folder);

// Written by the first instance of a split setup into the numbered folder that holds its copy.
inline constexpr const char* kSplitSetupCopyMarker = ".tarvstub-split-copy";

}  // namespace bundle
