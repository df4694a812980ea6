// The process environment as the framework layer reads it. Nothing outside support/platform/ (its
// tests, and the tools that share its held-folder road) includes this.
#pragma once

#include <string>

namespace fw::internal {

// The variable's value; empty when it is unset.
std::string Env(const char* name);

// The tests' stand-ins for someone who changes what stands at a path while the work goes on: the
// variable holds entries "PATH>OTHER" joined by "|". The first time in this process that `path` is
// an entry's PATH (with `orInside`, also a path inside it), the entry is spent and its PATH and
// OTHER are answered; the caller makes the change. False when no unspent entry matches (always
// while the variable is unset).
bool TakeRacingEntry(const char* variable, const std::string& path, bool orInside, std::string& level,
                     std::string& other);

}  // namespace fw::internal
