// The application object and the process entry of the framework.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "support/platform/FolderItem.h"

namespace fw {

class MenuBar;
class Window;

class Application {
 public:
  Application();
  virtual ~Application();

  // The running executable (inside Bundle.app/Contents/MacOS/).
  FolderItemPtr ExecutableFile() const;
  void DoEvents(int milliseconds = 0);
  MenuBar* Menus() const { return menuBar_; }
  void SetMenuBar(MenuBar* bar);
  void SetMouseCursorWait(bool wait);

  // The application's open event: raised after the application object exists and before the
  // default window is made.
  virtual void Event_Open() {}

  static Application* Current();

 private:
  MenuBar* menuBar_ = nullptr;
};

// Process entry of the framework: initialises the backend (TARVSTUB_UI), the transcript and the
// robot, makes the application with makeApp, raises its open event, makes the default window with
// makeWindow (which runs the window's open event), runs the event loop until Quit, and answers the
// exit code. Errors of the framework itself (a robot without an answer, a backend that cannot start)
// end the process with exit code 3 and a message on standard error.
int RunApplication(int argc, char** argv, const std::function<std::unique_ptr<Application>()>& makeApp,
                   const std::function<std::unique_ptr<Window>()>& makeWindow);

}  // namespace fw
