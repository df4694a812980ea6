// Renames that fail on purpose, for the tests of what the installation does when the file system
// refuses to move an item (an I/O error, a file system that cannot exchange two items). Only the
// variable TARVSTUB_RENAME_FAULTS switches it on; unset, every rename is the system's own.
#include "support/platform/RenameFaults.h"

#include <cerrno>
#include <sstream>

#include "support/platform/Environment.h"

namespace fw::internal {

int InjectedRenameFault(const std::string& from, const std::string& to, bool exchange) {
  const std::string rules = Env("TARVSTUB_RENAME_FAULTS");
  if (rules.empty()) return 0;
  std::stringstream list(rules);
  std::string rule;
  while (std::getline(list, rule, '|')) {
    if (rule == "exchange") {
      if (exchange) return EINVAL;  // what the system answers where it cannot exchange
      continue;
    }
    // An exchange moves each item onto the other's place, so either path counts for both kinds.
    const auto matches = [&](const std::string& prefix, const std::string& path, const std::string& other) {
      if (rule.compare(0, prefix.size(), prefix) != 0) return false;
      const std::string named = rule.substr(prefix.size());
      return named == path || (exchange && named == other);
    };
    if (matches("from:", from, to) || matches("to:", to, from)) return EIO;
  }
  return 0;
}

}  // namespace fw::internal
