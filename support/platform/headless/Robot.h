// The robot script of the headless backend: one answer a line for the next window that waits.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fw::headless {

struct RobotAction {
  // press, key, type, tick, untick, select, choose, cancel, ok, menu, click, wait, hold, release, insert
  std::string verb;
  std::string name;  // control name, key name, menu item or path
  int index = -1;    // NAME(i)
  std::string text;  // type NAME TEXT
  int keyCode = -1;  // hold KEY, release KEY: the key's Mac virtual key code
  std::string source;
};

struct RobotLine {
  std::string window;
  std::vector<RobotAction> actions;
  std::string source;
  int number = 0;  // line number in the script
};

// Parses a script; throws std::invalid_argument with the line number on a malformed line.
std::deque<RobotLine> ParseRobotScript(const std::vector<std::string>& lines);
RobotAction ParseRobotAction(const std::string& text);

// A robot line or action as it may be echoed (stderr, the transcript). What a "type" action types is
// shown only when `shown` answers true for it, that is when it goes into a field known not to be a
// password field; otherwise it reads "type NAME (text hidden)". Without `shown` nothing typed is shown.
using TypedTextShown = std::function<bool(const RobotAction& typing)>;
std::string EchoedAction(const RobotAction& action, const TypedTextShown& shown = {});
std::string EchoedLine(const RobotLine& line, const TypedTextShown& shown = {});

}  // namespace fw::headless
