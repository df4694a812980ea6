// The contract between the retained model and a UI backend. The headless backend shows nothing and
// asks the robot; the wx backend builds real widgets. Only the framework layer includes this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/platform/Dialogs.h"
#include "support/platform/Window.h"

namespace fw {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Model changes to mirror.
  virtual void WindowShown(Window& w) = 0;
  virtual void WindowHidden(Window& w) = 0;
  virtual void WindowDestroyed(Window& w) = 0;
  virtual void WindowChanged(Window& w, const char* property) = 0;
  virtual void ControlAdded(Control& c) = 0;
  virtual void ControlChanged(Control& c, const char* property) = 0;
  virtual void Refresh(Window& w) = 0;
  virtual void FocusWindow(Window& w) = 0;
  virtual void MenuBarSet(MenuBar* bar) = 0;

  // Waits at most `milliseconds` for user events and delivers them to the model. `modal` is the
  // window a loop waits on (nullptr: the main loop). The headless backend answers from the robot
  // at once instead of waiting, when a window waits for the user.
  virtual void WaitForEvents(Window* modal, int milliseconds) = 0;
  // Delivers pending UI events without waiting (DoEvents).
  virtual void PumpEvents() = 0;

  // Blocking dialogs of the framework.
  virtual void MsgBox(const std::string& text) = 0;
  virtual FolderItemPtr SelectFolder(SelectFolderDialog& dialog) = 0;

  // The clipboard, when the backend owns one (a display); otherwise the file stand-in is used.
  virtual bool HasClipboard() const { return false; }
  virtual std::string ClipboardText() { return {}; }
  virtual void SetClipboardText(const std::string&) {}
  virtual void SetWaitCursor(bool) {}
  virtual void Beep() {}
  // Whether the key with this Mac virtual key code is held down now (the robot's "hold KEY" without
  // a display). None is, without a keyboard to ask.
  virtual bool KeyDown([[maybe_unused]] int keyCode) { return false; }
  // Opens an address in the browser (the transcript has recorded it already).
  virtual void OpenURL(const std::string&) {}
  // Whether the user sees the desktop, so that opening a document or a folder hands it to the
  // desktop's opener rather than only recording it.
  virtual bool OpensDocuments() const { return false; }
  // Called from any thread after a callback was posted, so that a waiting loop wakes up.
  virtual void Wake() {}
  // The robot script lines not used yet; false without a robot. A program the framework launches
  // goes on with these lines, so one script drives a chain of installer processes.
  virtual bool RemainingRobotLines([[maybe_unused]] std::vector<std::string>& lines) const { return false; }
};

// The backend in use; set once by RunApplication (the headless one until then, as in unit tests).
Backend& CurrentBackend();
void SetBackend(std::unique_ptr<Backend> backend);

// The headless backend, answering from these robot script lines. A malformed line is a robot
// failure (exit code 3, or testing::RobotFailure inside a test session).
std::unique_ptr<Backend> MakeHeadlessBackend(std::vector<std::string> robotLines);
// The wx backend lives in a module of its own (support/platform/wx/), loaded only when windows are
// real, so that a run without them never maps the toolkit. LoadWxModule loads it once a process;
// false when this build has no wx backend (`why` left empty) or the module cannot be loaded (`why`
// says what is wrong).
bool LoadWxModule(std::string* why = nullptr);
// The wx backend from the module; nullptr when it cannot be loaded or no display can be opened.
std::unique_ptr<Backend> MakeWxBackend(int argc, char** argv);

}  // namespace fw
