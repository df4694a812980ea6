// The robot script of the headless backend: one answer a line for the next window that waits.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace fw::headless {

struct RobotAction {
  // press, key, type, tick, untick, select, choose, cancel, ok, menu, click, wait, hold, release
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

}  // namespace fw::headless
