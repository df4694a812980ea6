// The application object and the process entry: backend, robot, start-up order, main loop.
#include "support/platform/Application.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/platform/Backend.h"
#include "support/platform/Environment.h"
#include "support/platform/Host.h"
#include "support/platform/Process.h"
#include "support/platform/RobotFailure.h"
#include "support/platform/Runtime.h"
#include "support/platform/TestResets.h"
#include "support/platform/Testing.h"
#include "support/platform/Transcript.h"
#include "support/platform/Window.h"
#include "support/platform/WindowEvents.h"

namespace fw {
namespace {
Application* gCurrent = nullptr;
bool gThrowOnRobotFailure = false;
bool gBackendFixed = false;
int gIdleLimit = 60000;
}  // namespace

Application::Application() {
  gCurrent = this;
}
Application::~Application() {
  if (gCurrent == this) gCurrent = nullptr;
}
Application* Application::Current() {
  return gCurrent;
}

FolderItemPtr Application::ExecutableFile() const {
  std::string path = internal::ExecutablePath();
  return path.empty() ? nullptr : std::make_shared<FolderItem>(path);
}

void Application::DoEvents(int milliseconds) {
  fw::DoEvents(milliseconds);
}

void Application::SetMenuBar(MenuBar* bar) {
  menuBar_ = bar;
  CurrentBackend().MenuBarSet(bar);
}

void Application::SetMouseCursorWait(bool wait) {
  SetMouseCursor(wait ? Cursor::Wait : Cursor::Standard);
}

namespace internal {

void RobotFailure(const std::string& message) {
  std::fprintf(stderr, "tarvstub: %s\n", message.c_str());
  std::fflush(stderr);
  transcript::Emit("robot-error", {{"message", message}});
  if (gThrowOnRobotFailure) throw testing::RobotFailure(message);
  transcript::Emit("exit", {{"code", 3}});
  std::fflush(nullptr);
  std::_Exit(3);
}

bool ThrowOnRobotFailure() {
  return gThrowOnRobotFailure;
}
int IdleLimit() {
  return gIdleLimit;
}
void SetIdleLimit(int milliseconds) {
  gIdleLimit = milliseconds;
}
void SetThrowOnRobotFailure(bool on) {
  gThrowOnRobotFailure = on;
}
void SetBackendFixed(bool fixed) {
  gBackendFixed = fixed;
}

}  // namespace internal

namespace {

[[noreturn]] void StartFailure(const std::string& message) {
  std::fprintf(stderr, "tarvstub: %s\n", message.c_str());
  transcript::Emit("error", {{"message", message}});
  transcript::Emit("exit", {{"code", 3}});
  std::exit(3);
}

void ChooseBackend(int argc, char** argv) {
  std::string ui = internal::Env("TARVSTUB_UI");
  bool asked = !ui.empty();
  if (!asked) ui = host::DisplayPresent() ? "wx" : "headless";
  if (ui == "wx") {
    std::string why;
    if (!LoadWxModule(&why)) {
      // A build with windows whose module is missing or broken cannot show them: say so rather than
      // wait headless for a robot nobody gave.
      if (!why.empty()) StartFailure(why);
      if (asked) StartFailure("TARVSTUB_UI=wx, but this build has no wx backend");
    } else if (auto wx = MakeWxBackend(argc, argv)) {
      SetBackend(std::move(wx));
      return;
    } else if (asked) {
      StartFailure("TARVSTUB_UI=wx, but no display can be opened");
    }
    ui = "headless";
  }
  if (ui != "headless") StartFailure("TARVSTUB_UI must be \"headless\" or \"wx\", not \"" + ui + "\"");
  std::vector<std::string> lines;
  std::string robot = internal::Env("TARVSTUB_ROBOT");
  if (!robot.empty()) {
    std::ifstream in(robot);
    if (!in) StartFailure("cannot read the robot script " + robot);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  SetBackend(MakeHeadlessBackend(std::move(lines)));
}

}  // namespace

int RunApplication(int argc, char** argv, const std::function<std::unique_ptr<Application>()>& makeApp,
                   const std::function<std::unique_ptr<Window>()>& makeWindow) {
  internal::SetArgv0(argc > 0 ? argv[0] : nullptr);
  host::WatchCloseRequests();
  if (!gBackendFixed) ChooseBackend(argc, argv);
  int code = 0;
  try {
    std::unique_ptr<Application> app = makeApp();
    if (app && !QuitRequested()) app->Event_Open();
    std::unique_ptr<Window> window;
    if (!QuitRequested() && makeWindow) {
      struct Making {
        Making() { Window::SetMakingDefaultWindow(true); }
        ~Making() { Window::SetMakingDefaultWindow(false); }
      };
      {
        Making making;
        window = makeWindow();
      }
      if (window && !QuitRequested()) window->Event_Open();
      // A start-up that quit leaves the window as the user never saw it: off the screen.
      if (window && !QuitRequested()) window->EndOpening();
    }
    RunLoop(nullptr, nullptr);
    code = ExitCode();
    // The screen as the user last saw it.
    for (Window* w : Window::All())
      if (w->Visible() && w->ForUser()) internal::EmitWindow(*w, true);
    window.reset();
    app.reset();
  } catch (const testing::RobotFailure&) {
    throw;
  } catch (const std::exception& e) {
    // The framework's default handling of an exception nobody caught: report it and end.
    std::fprintf(stderr, "tarvstub: unhandled exception: %s\n", e.what());
    transcript::Emit("exception", {{"message", e.what()}});
    code = 1;
  }
  transcript::Emit("exit", {{"code", code}});
  // The backend's own shut-down (the clipboard handed on, windows closed) runs here, not among
  // the statics at exit, where another thread could still reach it.
  SetBackend(nullptr);
  return code;
}

}  // namespace fw
