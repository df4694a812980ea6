// System information (Gestalt): the stand-in's figures from TARVSTUB_GESTALT first, so that a test
// can pretend any system, otherwise what the host knows.
#include <cstdint>
#include <sstream>
#include <string>

#include "support/platform/Environment.h"
#include "support/platform/Host.h"
#include "support/platform/Runtime.h"

namespace fw {

bool Gestalt(const std::string& selector, int64_t& value) {
  // The stand-in's figures come first, so a test can pretend any system.
  std::stringstream list(internal::Env("TARVSTUB_GESTALT"));
  std::string pair;
  while (std::getline(list, pair, ',')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string t) {
      t.erase(0, t.find_first_not_of(" \t"));
      t.erase(t.find_last_not_of(" \t") + 1);
      return t;
    };
    if (trim(pair.substr(0, eq)) != selector) continue;
    try {
      value = std::stoll(trim(pair.substr(eq + 1)));
      return true;
    } catch (...) {
      return false;
    }
  }
  if (selector == "ramm") return host::PhysicalMemoryMegabytes(value);
  if (selector == "sys1" || selector == "sys2") {
    int64_t major = 0, minor = 0;
    if (!host::SystemVersion(major, minor)) return false;
    value = selector == "sys1" ? major : minor;
    return true;
  }
  return false;
}

}  // namespace fw
