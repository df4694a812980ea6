// The module globals of ViewConst and GlobalsZu.
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

namespace ViewConst {
bool gDebugConsole = false;
std::string gDebugStr;
// The application sets it when it opens; a line feed from the start keeps the messages built before
// that (in tests, say) the same as afterwards.
std::string gLineBreak = "\n";
std::unique_ptr<fw::Random> gRandom;
bool gIgnoreTranslocationError = false;
bool gPresentTopLeft = false;
std::string VorskRuntimeFolderPath;
}  // namespace ViewConst

namespace GlobalsZu {
int64_t gConflictType = 0;
std::string gErrorString;
}  // namespace GlobalsZu
