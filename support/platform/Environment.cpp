// The process environment as the framework layer reads it, on its own so that the held-folder road
// (which reads the tests' hooks here) can be shared with the tools without the rest of the layer.
#include "support/platform/Environment.h"

#include <cstdlib>

namespace fw::internal {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace fw::internal
