// Renames that fail on purpose, for the tests of what an installation does when the file system
// refuses to move an item. Every host's renames and exchanges ask here first. Nothing outside
// support/platform/ (and its tests) includes this.
#pragma once

#include <string>

namespace fw::internal {

// Whether the tests' stand-in TARVSTUB_RENAME_FAULTS is set at all, so that a host need not work out
// the paths of a rename that nothing can make fail.
bool RenameFaultsSet();

// The error a rename (or an exchange) of these two paths is made to fail with by the tests' stand-in
// TARVSTUB_RENAME_FAULTS, or 0: entries joined by "|", "exchange" (no exchange is possible),
// "from:PATH" and "to:PATH" (moving the item at PATH, or onto PATH, fails with an I/O error), and
// "count:N" (the "from:" and "to:" entries fail only the first N renames they match in this
// process, so that a fault can clear while the process runs).
int InjectedRenameFault(const std::string& from, const std::string& to, bool exchange);

}  // namespace fw::internal
