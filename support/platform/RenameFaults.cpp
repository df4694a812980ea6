// Renames that fail on purpose, for the tests of what the installation does when the file system
// refuses to move an item (an I/O error, a file system that cannot exchange two items). Only the
// variable TARVSTUB_RENAME_FAULTS switches it on; unset, every rename is the system's own.
#include "support/platform/RenameFaults.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "support/platform/Environment.h"

namespace fw::internal {

namespace {

// The "from:" and "to:" faults given so far under the rules of that text, for "count:N"; new rules
// count afresh.
struct Given {
  std::mutex mutex;
  std::string rules;
  long count = 0;
};
Given& PathFaultsGiven() {
  static Given given;
  return given;
}

// Whether one more path fault may be given under `rules`, counting it.
bool WithinCount(const std::string& rules, long limit) {
  if (limit < 0) return true;
  Given& given = PathFaultsGiven();
  std::lock_guard<std::mutex> lock(given.mutex);
  if (given.rules != rules) {
    given.rules = rules;
    given.count = 0;
  }
  return given.count++ < limit;
}

}  // namespace

bool RenameFaultsSet() {
  return !Env("TARVSTUB_RENAME_FAULTS").empty();
}

int InjectedRenameFault(const std::string& from, const std::string& to, bool exchange) {
  const std::string rules = Env("TARVSTUB_RENAME_FAULTS");
  if (rules.empty()) return 0;
  std::stringstream list(rules);
  std::string rule;
  bool pathFault = false, exchangeFault = false;
  long limit = -1;
  while (std::getline(list, rule, '|')) {
    if (rule == "exchange") {
      exchangeFault = exchangeFault || exchange;
      continue;
    }
    if (rule.compare(0, 6, "count:") == 0) {
      limit = std::strtol(rule.c_str() + 6, nullptr, 10);
      continue;
    }
    // An exchange moves each item onto the other's place, so either path counts for both kinds.
    const auto matches = [&](const std::string& prefix, const std::string& path, const std::string& other) {
      if (rule.compare(0, prefix.size(), prefix) != 0) return false;
      const std::string named = rule.substr(prefix.size());
      return named == path || (exchange && named == other);
    };
    if (matches("from:", from, to) || matches("to:", to, from)) pathFault = true;
  }
  if (exchangeFault) return EINVAL;  // what the system answers where it cannot exchange
  if (!pathFault) return 0;
  return WithinCount(rules, limit) ? EIO : 0;
}

}  // namespace fw::internal
