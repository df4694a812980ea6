// The process environment as the framework layer reads it. Nothing outside support/platform/ (and
// its tests) includes this.
#pragma once

#include <string>

namespace fw::internal {

// The variable's value; empty when it is unset.
std::string Env(const char* name);

}  // namespace fw::internal
