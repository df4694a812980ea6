// The numbered message table.
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

namespace GlobalsZu {

// Answers the text for message number n, built at each call with the current gLineBreak; an
// unknown number gives an empty string, which PoseConflictDialog and YesNoDialog replace with the
// -1 text.
std::string MyGetString(int64_t n) {
  auto entry = [](const char* title, const char* body) {
    // A title and body become, for example, "FILE ALREADY EXISTS." followed by two line breaks and
    // then the body.
    return std::string(title) + ViewConst::gLineBreak + ViewConst::gLineBreak + body;
  };
  switch (n) {
    case -1:
      return "UNKNOWN ERROR. ";
    case 34:
      return entry("VOLUME NOT FOUND.", "This volume does not exist: ");
    case 36:
      return entry("FILE ALREADY EXISTS.", "A file already exists at this path: ");
    case 39:
      return entry("INSUFFICIENT RAM.", "Unable to process picture due to RAM shortage.");
    default:
      return "";
  }
}

}  // namespace GlobalsZu
