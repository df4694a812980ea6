// Parsing of robot scripts.
#include "support/platform/headless/Robot.h"

#include <stdexcept>
#include <string>

#include "support/platform/Runtime.h"

namespace fw::headless {
namespace {

// The words an action may start with; SplitActions also uses them to find where a comma starts a
// new action.
const char* const kVerbs[] = {"press", "key",  "type",  "tick", "untick", "select", "choose",
                              "cancel", "ok",  "menu", "click", "wait", "hold",   "release",
                              "insert"};

// Strips spaces, tabs and carriage returns at both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsVerb(const std::string& word) {
  for (const char* v : kVerbs)
    if (word == v) return true;
  return false;
}

std::string FirstWord(const std::string& s) {
  size_t e = s.find_first_of(" \t");
  return e == std::string::npos ? s : s.substr(0, e);
}

// Splits at commas that start a new action, so that typed text may hold commas.
std::vector<std::string> SplitActions(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  size_t i = 0;
  while (i < text.size()) {
    // "type Note a, b, ok" splits into "type Note a, b" and "ok", because "b" is not a verb. A
    // comma followed by a verb word always splits, even inside typed text.
    if (text[i] == ',' && IsVerb(FirstWord(Trim(text.substr(i + 1))))) {
      parts.push_back(Trim(current));
      current.clear();
      ++i;
      continue;
    }
    current += text[i++];
  }
  // The last part is always added, so empty input gives one empty part, which ParseRobotAction
  // rejects as an unknown action.
  parts.push_back(Trim(current));
  return parts;
}

// "Button(2)" gives name Button and index 2. The index must be a whole non-negative number, so
// "B(2x)" and "B(-1)" throw. A word without a closing ')' is taken whole as the name.
void SplitNameIndex(const std::string& word, RobotAction& a) {
  auto open = word.find('(');
  if (open != std::string::npos && word.back() == ')') {
    a.name = word.substr(0, open);
    std::string idx = word.substr(open + 1, word.size() - open - 2);
    try {
      size_t used = 0;
      a.index = std::stoi(idx, &used);
      if (used != idx.size() || a.index < 0) throw std::invalid_argument("index");
    } catch (...) {
      throw std::invalid_argument("bad control index in \"" + word + "\"");
    }
  } else {
    a.name = word;
  }
}

}  // namespace

RobotAction ParseRobotAction(const std::string& source) {
  RobotAction a;
  a.source = Trim(source);
  a.verb = FirstWord(a.source);
  // The verb is the first word; rest is what follows it, trimmed.
  std::string rest = Trim(a.source.substr(a.verb.size()));
  if (!IsVerb(a.verb)) throw std::invalid_argument("unknown action \"" + a.source + "\"");
  // cancel, ok and wait must stand alone; every other verb needs an argument.
  if (a.verb == "cancel" || a.verb == "ok" || a.verb == "wait") {
    if (!rest.empty()) throw std::invalid_argument("\"" + a.verb + "\" takes nothing: \"" + a.source + "\"");
    return a;
  }
  if (rest.empty()) throw std::invalid_argument("\"" + a.verb + "\" needs an argument");
  // The whole rest is kept, so menu items and paths may hold spaces.
  if (a.verb == "choose" || a.verb == "menu" || a.verb == "insert") {
    a.name = rest;
  } else if (a.verb == "key") {
    if (rest != "Return" && rest != "Escape") throw std::invalid_argument("unknown key \"" + rest + "\"");
    a.name = rest;
  } else if (a.verb == "hold" || a.verb == "release") {
    // The keys the robot can hold: the function keys, by name.
    for (int i = 0; i < 12; ++i)
      if (rest == "F" + std::to_string(i + 1)) a.keyCode = Keyboard::kFunctionKeys[i];
    // keyCode stays -1 unless rest is F1 to F12; "hold F3" takes kFunctionKeys[2].
    if (a.keyCode < 0) throw std::invalid_argument("no key \"" + rest + "\" to " + a.verb);
    a.name = rest;
  } else if (a.verb == "type") {
    // The first word is the control name. "type Note" types an empty text.
    std::string word = FirstWord(rest);
    SplitNameIndex(word, a);
    // One separating space; everything after it is typed as it stands.
    a.text = rest.size() > word.size() ? rest.substr(word.size() + 1) : std::string();
  } else {
    // The other verbs take exactly one control name, with an optional index.
    if (FirstWord(rest) != rest)
      throw std::invalid_argument("one control name expected: \"" + a.source + "\"");
    SplitNameIndex(rest, a);
  }
  return a;
}

std::string EchoedAction(const RobotAction& action, const TypedTextShown& shown) {
  // Only typed text is ever hidden; other actions echo as written.
  if (action.verb != "type" || (shown && shown(action))) return action.source;
  return "type " + action.name + (action.index >= 0 ? "(" + std::to_string(action.index) + ")" : "") +
         " (text hidden)";
}

// Rebuilt from the actions rather than from the source, so hidden text stays hidden.
std::string EchoedLine(const RobotLine& line, const TypedTextShown& shown) {
  std::string echoed = line.window + ":";
  for (size_t i = 0; i < line.actions.size(); ++i)
    echoed += (i ? ", " : " ") + EchoedAction(line.actions[i], shown);
  return echoed;
}

namespace {
// A line that does not parse is echoed with whatever would be typed left out: from the first "type"
// action on, only the verb and the control's name remain.
std::string EchoedUnparsed(const std::string& line) {
  // Finds "type" where a word starts (at the start or after a blank, comma or colon) and is
  // followed by a blank. If text follows the name, the echo is cut there: "Login: type Pass
  // secret, ok" becomes "Login: type Pass (text hidden)". A "type" with only a name after it is
  // passed over.
  for (size_t at = line.find("type"); at != std::string::npos; at = line.find("type", at + 1)) {
    const bool starts =
        at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t' || line[at - 1] == ',' || line[at - 1] == ':';
    if (!starts || at + 4 >= line.size() || (line[at + 4] != ' ' && line[at + 4] != '\t')) continue;
    const std::string rest = Trim(line.substr(at + 4));
    const std::string name = FirstWord(rest);
    if (rest.size() > name.size()) return line.substr(0, at) + "type " + name + " (text hidden)";
  }
  return line;
}
}  // namespace

std::deque<RobotLine> ParseRobotScript(const std::vector<std::string>& lines) {
  std::deque<RobotLine> out;
  int number = 0;
  for (const std::string& raw : lines) {
    // Blank and comment lines are counted too, so numbers match the script file's lines.
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    auto colon = line.find(':');
    // The colon must follow a window name; a line that starts with one is rejected.
    if (colon == std::string::npos || colon == 0)
      throw std::invalid_argument("robot line " + std::to_string(number) +
                                  ": expected \"Window: action\": " + EchoedUnparsed(line));
    RobotLine r;
    // Only the first colon separates, so later ones belong to the actions, as in a path.
    r.window = Trim(line.substr(0, colon));
    r.source = line;
    r.number = number;
    try {
      for (auto& part : SplitActions(line.substr(colon + 1))) r.actions.push_back(ParseRobotAction(part));
    } catch (const std::invalid_argument& e) {
      // The action's message is prefixed with its line number.
      throw std::invalid_argument("robot line " + std::to_string(number) + ": " + e.what());
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace fw::headless
