// The process environment as the framework layer reads it, on its own so that the held-folder road
// (which reads the tests' hooks here) can be shared with the tools without the rest of the layer.
#include "support/platform/Environment.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

namespace fw::internal {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool TakeRacingEntry(const char* variable, const std::string& path, bool orInside, std::string& level,
                     std::string& other) {
  const std::string entries = Env(variable);
  if (entries.empty()) return false;
  static std::mutex mutex;
  static std::set<std::string> spent;
  std::lock_guard<std::mutex> lock(mutex);
  std::stringstream list(entries);
  for (std::string entry; std::getline(list, entry, '|');) {
    const size_t arrow = entry.find('>');
    if (arrow == std::string::npos || spent.count(variable + ("=" + entry))) continue;
    const std::string at = entry.substr(0, arrow);
    if (path != at && !(orInside && path.rfind(at + "/", 0) == 0)) continue;
    spent.insert(variable + ("=" + entry));
    level = at;
    other = entry.substr(arrow + 1);
    return true;
  }
  return false;
}

}  // namespace fw::internal
