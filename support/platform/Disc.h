// Removable discs: whether a path lies on one (a CD or DVD, a memory stick), and ejecting it.
//
// With TARVSTUB_DRIVE set, a folder stands in for a drive, for tests: see the README.
#pragma once

#include <string>

namespace fw {

// True when the path (which need not exist yet) lies on a removable disc.
bool OnRemovableDisc(const std::string& path);

// Ejects the removable disc that holds the path. Answers false when the path lies on no removable
// disc (nothing is done then) or the eject failed. A fixed volume is never ejected.
bool EjectDisc(const std::string& path);

}  // namespace fw
