// The backend without a display: shows nothing and asks the robot whenever a window waits for the
// user, so that a run is fully scripted and never hangs.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>

#include "support/platform/Application.h"
#include "support/platform/Backend.h"
#include "support/platform/DiscInternal.h"
#include "support/platform/Internal.h"
#include "support/platform/Menu.h"
#include "support/platform/RobotFailure.h"
#include "support/platform/Runtime.h"
#include "support/platform/Transcript.h"
#include "support/platform/WindowEvents.h"
#include "support/platform/headless/Robot.h"

namespace fw {
namespace {

// Builds the description used when the robot is asked and in failure messages. It has the class
// name, the quoted title, then each visible push button as its name, "(index)" when it has one,
// its quoted text, and " (disabled)" when it is not enabled. For example: Dialog "Save" with
// buttons: OK "OK", Cancel(2) "Cancel" (disabled). Hidden buttons are left out, and with no button
// shown the list reads "none".
std::string Describe(const Window& w) {
  std::ostringstream out;
  out << w.ClassName() << " \"" << w.Title() << "\"";
  std::string buttons;
  for (auto& c : w.Controls()) {
    if (c->Kind() != ControlKind::PushButton || !c->Visible()) continue;
    if (!buttons.empty()) buttons += ", ";
    buttons += c->Name() + (c->Index() >= 0 ? "(" + std::to_string(c->Index()) + ")" : "") + " \"" +
               c->Text() + "\"" + (c->Enabled() ? "" : " (disabled)");
  }
  out << " with buttons: " << (buttons.empty() ? "none" : buttons);
  return out.str();
}

// Reads the script front to back. Each time the program would block for the user, the next line
// must name the class of the window that waits, and its actions are applied as that user's clicks
// and keys.
class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(std::deque<headless::RobotLine> script) : script_(std::move(script)) {}

  const char* Name() const override { return "headless"; }

  // Forget and then push_back move a window shown again to the end, so order_ holds each window
  // once, the one shown last at the back.
  void WindowShown(Window& w) override {
    Forget(w);
    order_.push_back(&w);
  }
  void WindowHidden(Window&) override {}
  void WindowDestroyed(Window& w) override { Forget(w); }
  void WindowChanged(Window&, const char*) override {}
  void ControlAdded(Control&) override {}
  void ControlChanged(Control&, const char*) override {}
  void Refresh(Window&) override {}
  // Focusing is treated as showing again: the window moves to the front for Topmost.
  void FocusWindow(Window& w) override { WindowShown(w); }
  void MenuBarSet(MenuBar*) override {}
  void PumpEvents() override {}

  // Picks who the wait is for. That is a visible modal window meant for the user; with no modal
  // window, the topmost visible window if it is meant for the user; with no window visible and no
  // timer due, the application itself. Only then is a script line taken.
  void WaitForEvents(Window* modal, int milliseconds) override {
    // Work is waiting: the loop comes back at once, and the user is asked only when it would block.
    if (milliseconds <= 0) return;
    Window* waiting = nullptr;
    bool app = false;
    if (modal) {
      if (modal->Visible() && modal->ForUser()) waiting = modal;
    } else {
      Window* top = Topmost();
      if (top && top->ForUser())
        waiting = top;
      else if (!top && !internal::NextTimerDue())
        app = true;
    }
    // With nobody to answer (a modal window not for the user, or a timer still to fire) the wait
    // just sleeps, under the idle watch.
    if (!waiting && !app) {
      WatchIdle(modal);
      internal::SleepUntilWoken(milliseconds);
      return;
    }
    // An answered wait is not idle, so the idle clock starts again.
    idleSince_.reset();
    if (waiting) internal::EmitWindow(*waiting);
    // With no window, the line's class must be "App". Only wait, insert, hold, release and menu
    // can act then; Apply fails on the other verbs.
    const std::string cls = waiting ? waiting->ClassName() : "App";
    headless::RobotLine line =
        Next(cls, waiting ? Describe(*waiting) : "the application with no window shown");
    for (auto& action : line.actions) {
      // An action may end the run, for example a menu item that quits; the rest of the line is
      // then skipped.
      if (QuitRequested()) break;
      transcript::Emit("robot",
                       {{"window", cls}, {"action", headless::EchoedAction(action, TypedShown(waiting))}});
      Apply(waiting, action, line, milliseconds);
    }
  }

  // Text longer than 200 characters is cut to 200 plus "..." in the description. The actions are
  // only checked and not applied: ok, key Return and wait are accepted and the box is over after
  // the line; any other verb fails.
  void MsgBox(const std::string& text) override {
    std::string shown = text.size() > 200 ? text.substr(0, 200) + "..." : text;
    headless::RobotLine line = Next("MsgBox", "MsgBox \"" + shown + "\" with buttons: OK");
    for (auto& action : line.actions) {
      transcript::Emit("robot", {{"window", "MsgBox"}, {"action", headless::EchoedAction(action)}});
      if (action.verb != "ok" && !(action.verb == "key" && action.name == "Return") && action.verb != "wait")
        Fail(nullptr, line, "a message box only takes \"ok\" or \"key Return\"");
    }
  }

  // Each action overrides the one before, so the last choose or cancel on the line decides;
  // "choose /a, cancel" returns null.
  FolderItemPtr SelectFolder(SelectFolderDialog& dialog) override {
    headless::RobotLine line = Next("SelectFolderDialog", "SelectFolderDialog \"" + dialog.Title + "\"");
    FolderItemPtr chosen;
    for (auto& action : line.actions) {
      transcript::Emit("robot",
                       {{"window", "SelectFolderDialog"}, {"action", headless::EchoedAction(action)}});
      if (action.verb == "choose")
        chosen = FolderItem::ForPath(action.name);
      else if (action.verb == "cancel" || (action.verb == "key" && action.name == "Escape"))
        chosen = nullptr;
      else
        Fail(nullptr, line, "a folder dialog only takes \"choose PATH\" or \"cancel\"");
    }
    return chosen;
  }

  // True only for keys the script has held and not yet released.
  bool KeyDown(int keyCode) override { return held_.count(keyCode) > 0; }

  // Gives the source text of the lines not yet used, in order.
  bool RemainingRobotLines(std::vector<std::string>& lines) const override {
    lines.clear();
    for (auto& l : script_) lines.push_back(l.source);
    return true;
  }

 private:
  // Whether what a line types into window w may be echoed: only into a field of w that is known not
  // to be a password field. Echoes of lines for no window, or for another, show nothing typed.
  static headless::TypedTextShown TypedShown(Window* w) {
    // With no window the function is empty, and EchoedAction then hides every typed text.
    if (!w) return {};
    return [w](const headless::RobotAction& a) {
      // The control is looked up at echo time. A name that finds nothing hides the text, text
      // areas show it, text fields show it only when not a password, and any other kind hides it.
      Control* c = w->Find(a.name, a.index);
      if (!c) return false;
      if (c->Kind() == ControlKind::TextField) return !static_cast<TextField*>(c)->Password;
      return c->Kind() == ControlKind::TextArea;
    };
  }

  void Forget(Window& w) { order_.erase(std::remove(order_.begin(), order_.end(), &w), order_.end()); }

  // Searches from the most recently shown backwards, so a hidden window at the back does not hide
  // the visible one below it.
  Window* Topmost() const {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
      if ((*it)->Visible()) return *it;
    return nullptr;
  }

  // A wait that no timer, posted callback or person can end would hang the run: after the idle
  // limit it fails like a window without an answer.
  void WatchIdle(Window* modal) {
    // A due timer or pending work can still end the wait, so this wait does not count as idle.
    if (internal::NextTimerDue() || internal::WorkPending()) {
      idleSince_.reset();
      return;
    }
    auto now = std::chrono::steady_clock::now();
    // The clock starts at the first idle wait and runs on over the following ones. The failure
    // comes once more than IdleLimit() milliseconds have passed since then.
    if (!idleSince_) idleSince_ = now;
    if (now - *idleSince_ > std::chrono::milliseconds(internal::IdleLimit())) {
      idleSince_.reset();
      Window* shown = modal ? modal : Topmost();
      internal::RobotFailure("nothing can end the wait of " +
                             (shown ? Describe(*shown) : std::string("the application")) +
                             ": no timer runs and nothing was posted");
    }
  }

  // The message names the script line number and echoes the line, with typed text hidden unless
  // w's field may show it.
  [[noreturn]] void Fail(Window* w, const headless::RobotLine& line, const std::string& why) {
    internal::RobotFailure("robot line " + std::to_string(line.number) + " \"" +
                           headless::EchoedLine(line, TypedShown(w)) + "\": " + why);
  }

  // Answers go strictly in order. The front line must be for cls, or the run fails with that line
  // still in the script. An empty script fails with the description of what waits.
  headless::RobotLine Next(const std::string& cls, const std::string& description) {
    if (script_.empty()) internal::RobotFailure("the robot has no answer for " + description);
    headless::RobotLine line = script_.front();
    if (line.window != cls)
      internal::RobotFailure("robot line " + std::to_string(line.number) + " \"" +
                             headless::EchoedLine(line) + "\" is for " + line.window + ", but " +
                             description + " waits for the user");
    script_.pop_front();
    return line;
  }

  // Acts only on a control a person could use: found by name and optional index, visible and
  // enabled.
  Control& Target(Window* w, const headless::RobotAction& a, const headless::RobotLine& line) {
    Control* c = w ? w->Find(a.name, a.index) : nullptr;
    if (!c) Fail(w, line, "no control " + a.name + (a.index >= 0 ? "(" + std::to_string(a.index) + ")" : ""));
    if (!c->Visible() || !c->Enabled()) Fail(w, line, "control " + a.name + " is hidden or disabled");
    return *c;
  }

  void Apply(Window* w, const headless::RobotAction& a, const headless::RobotLine& line, int milliseconds) {
    const std::string& v = a.verb;
    if (v == "wait") {
      internal::SleepUntilWoken(milliseconds);
    } else if (v == "insert") {
      // The person puts a disc into the stand-in drive while the window waits.
      std::string why;
      if (!internal::InsertStandInDisc(a.name, why)) Fail(w, line, why);
    } else if (v == "hold") {
      held_.insert(a.keyCode);
    } else if (v == "release") {
      held_.erase(a.keyCode);
    } else if (v == "menu") {
      // The application's menu bar is searched first. The window's own bar is used when there is
      // no application bar or the item is not in it.
      MenuBar* bar = Application::Current() ? Application::Current()->Menus() : nullptr;
      if (!bar && w) bar = w->Menus();
      MenuItem* item = bar ? bar->FindItem(a.name) : nullptr;
      if (!item && w && w->Menus()) item = w->Menus()->FindItem(a.name);
      if (!item) Fail(w, line, "no menu item " + a.name);
      item->Choose();
    } else if (!w) {
      Fail(w, line, "\"" + v + "\" needs a window");
    } else if (v == "key") {
      // The parser admits only Return and Escape for key, so anything that is not Return is
      // Escape.
      w->HandleKey(a.name == "Return" ? Key::Return : Key::Escape);
    } else if (v == "press" || v == "click") {
      Target(w, a, line).UserClick();
    } else if (v == "type") {
      Control& c = Target(w, a, line);
      if (c.Kind() != ControlKind::TextField && c.Kind() != ControlKind::TextArea)
        Fail(w, line, a.name + " takes no typing");
      c.UserSetText(a.text);
    } else if (v == "tick" || v == "untick") {
      Control& c = Target(w, a, line);
      if (c.Kind() == ControlKind::CheckBox) {
        // A check box is clicked only when its value differs, so ticking a ticked box changes
        // nothing. A radio button can only be ticked, and is clicked each time.
        if (static_cast<CheckBox&>(c).Value() != (v == "tick")) c.UserClick();
      } else if (c.Kind() == ControlKind::RadioButton && v == "tick") {
        c.UserClick();
      } else {
        Fail(w, line, a.name + " cannot be " + v + "ed");
      }
    } else if (v == "select") {
      Control& c = Target(w, a, line);
      if (c.Kind() != ControlKind::RadioButton && c.Kind() != ControlKind::CheckBox)
        Fail(w, line, a.name + " cannot be selected");
      // A radio button is always clicked; a check box only while unset, so select never clears a
      // check box.
      if (c.Kind() == ControlKind::RadioButton || !static_cast<CheckBox&>(c).Value()) c.UserClick();
    } else {
      Fail(w, line, "\"" + v + "\" does not apply to a window");
    }
  }

  // Parsed lines not yet used; the front one answers the next wait.
  std::deque<headless::RobotLine> script_;
  std::vector<Window*> order_;
  // Key codes of held keys, each at most once.
  std::set<int> held_;
  // Empty unless the waits since the last answer or activity have been idle.
  std::optional<std::chrono::steady_clock::time_point> idleSince_;
};

}  // namespace

// A parse error, which carries its line number, becomes a robot failure.
std::unique_ptr<Backend> MakeHeadlessBackend(std::vector<std::string> robotLines) {
  try {
    return std::make_unique<HeadlessBackend>(headless::ParseRobotScript(robotLines));
  } catch (const std::invalid_argument& e) {
    internal::RobotFailure(e.what());
  }
}

}  // namespace fw
