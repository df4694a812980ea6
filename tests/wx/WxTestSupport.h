// Shared fixture of the wx backend's tests: a private scratch folder per test (HOME, TMPDIR and
// TARVSTUB_ROOT inside it), the wx backend installed in the process, and helpers that run the X
// tools (xdotool, xclip, import) while the event loop keeps turning, so that the windows answer.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/platform/Backend.h"
#include "support/platform/Environment.h"
#include "support/platform/Platform.h"
#include "support/platform/RobotFailure.h"
#include "support/platform/Testing.h"
#include "support/platform/wx/WxInternal.h"
#include "tests/common/hygiene.h"

extern char** environ;

namespace wx_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// Starts a program (searched on PATH) with output to `out` (or /dev/null); answers the pid.
inline pid_t Start(const std::vector<std::string>& argv, const fs::path& out = {},
                   const std::string& input = {}, bool hasInput = false) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int in[2] = {-1, -1};
  if (hasInput) {
    if (pipe(in) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  }
  const std::string outPath = out.empty() ? "/dev/null" : out.string();
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.empty())
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (hasInput) {
    close(in[0]);
    if (write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
  }
  return pid;
}

// Keeps the event loop turning until the process ends (at most `seconds`, then it is killed);
// answers its exit status, -1 when it had to be killed.
inline int FinishPumping(pid_t pid, int seconds = 30) {
  if (pid <= 0) return -1;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    fw::CurrentBackend().WaitForEvents(nullptr, 5);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunPumping(const std::vector<std::string>& argv, const fs::path& out = {}, int seconds = 30) {
  return FinishPumping(Start(argv, out), seconds);
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets the loop run until pred holds, at most `seconds`; answers pred's last value.
inline bool PumpUntil(const std::function<bool()>& pred, int seconds = 10) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!pred() && Clock::now() < end) fw::CurrentBackend().WaitForEvents(nullptr, 10);
  return pred();
}

// The X windows that `xdotool search CRITERIA...` finds, in its order; `out` takes what it printed.
// xdotool walks the whole window tree and dies of an X error (BadWindow) when a window goes away
// under it, as the frame of a dialog that has just closed does: such a search saw nothing and looks
// again. With `untilFound` it looks until some window matches, at most `seconds`.
inline std::vector<std::string> SearchWindows(const std::vector<std::string>& criteria, const fs::path& out,
                                              bool untilFound = false, int seconds = 60) {
  std::vector<std::string> argv = {"xdotool", "search"};
  argv.insert(argv.end(), criteria.begin(), criteria.end());
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    RunPumping(argv, out, seconds);
    const std::string text = ReadFile(out);
    const bool treeChanged = text.find("X Error") != std::string::npos;
    std::vector<std::string> ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
    if (!treeChanged && (!ids.empty() || !untilFound)) return ids;
    if (Clock::now() > end) return {};
    // Let this process's own windows answer while the others move on.
    for (int i = 0; i < 10; ++i) fw::CurrentBackend().WaitForEvents(nullptr, 10);
  }
}

// A few passes of the loop, so that what was shown is laid out and painted.
inline void Settle() {
  for (int i = 0; i < 10; ++i) fw::CurrentBackend().WaitForEvents(nullptr, 10);
}

// ---------------------------------------------------------------- screenshots
// Kept under the build folder as test artefacts.
inline const fs::path kShots = fs::path(WX_TEST_SCRATCH).parent_path() / "screenshots";
inline fw::Color At(const wxImage& img, int x, int y) {
  return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}
// Whether some pixel of the rectangle passes the test.
inline bool AnyPixel(const wxImage& img, const wxRect& r, const std::function<bool(fw::Color)>& test) {
  const wxRect in = r.Intersect(wxRect(img.GetSize()));
  for (int y = in.y; y < in.GetBottom(); ++y)
    for (int x = in.x; x < in.GetRight(); ++x)
      if (test(At(img, x, y))) return true;
  return false;
}
inline bool HasBlue(const wxImage& img, const wxRect& r) {
  return AnyPixel(img, r, [](fw::Color c) { return c.blue > 200 && c.red < 80 && c.green < 80; });
}
inline bool HasGrey(const wxImage& img, const wxRect& r) {
  return AnyPixel(img, r, [](fw::Color c) { return c.red < 180 && c.green < 180 && c.blue < 180; });
}
inline bool HasDark(const wxImage& img, const wxRect& r) {
  return AnyPixel(img, r, [](fw::Color c) { return c.red < 100 && c.green < 100 && c.blue < 100; });
}
// Saves the X window as a PNG (ImageMagick's import) and loads it; not IsOk() when that failed.
inline wxImage ScreenshotOf(unsigned long xid, const fs::path& png) {
  fs::create_directories(png.parent_path());
  fs::remove(png);
  RunPumping({"import", "-window", std::to_string(xid), png.string()});
  return wxImage(png.string(), wxBITMAP_TYPE_PNG);
}

class WxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : leaf)
      if (c == '/') c = '_';
    // The process id keeps a whole run and a run of one case of the same build out of each
    // other's folders.
    scratch_ = fs::path(WX_TEST_SCRATCH) / (leaf + "-" + std::to_string(::getpid()));
    testkit::RemoveTree(scratch_);
    for (const char* d : {"home", "tmp", "root"}) fs::create_directories(scratch_ / d);
    env_.Set("HOME", (scratch_ / "home").string());
    env_.Set("TMPDIR", (scratch_ / "tmp").string());
    env_.Set("TARVSTUB_ROOT", (scratch_ / "root").string());
    env_.Set("XDG_CONFIG_HOME", (scratch_ / "home" / ".config").string());
    env_.Set("XDG_DATA_HOME", (scratch_ / "home" / ".local" / "share").string());
    env_.Set("XDG_CACHE_HOME", (scratch_ / "home" / ".cache").string());
    env_.Set("GSETTINGS_BACKEND", "memory");  // the folder chooser's settings stay in the test
    for (const char* v : {"TARVSTUB_CLIPBOARD", "TARVSTUB_GESTALT", "TARVSTUB_TIME_SCALE",
                          "TARVSTUB_TRANSCRIPT", "TARVSTUB_ROBOT", "TARVSTUB_UI"})
      env_.Unset(v);
    fw::testing::Reset();
    fw::internal::SetThrowOnRobotFailure(true);
    InstallBackend();
    if (!backend_) GTEST_SKIP() << "the display cannot be opened";
    KeepKeysFromRepeating();
  }

  void TearDown() override {
    fw::SetBackend(fw::MakeHeadlessBackend({}));
    backend_ = nullptr;
    fw::internal::SetThrowOnRobotFailure(false);
    fw::testing::Reset();
    if (!HasFailure()) testkit::RemoveTree(scratch_);
  }

  // (Re)makes the wx backend; it reads TARVSTUB_ROBOT as it is made.
  void InstallBackend() {
    static char arg0[] = "wx_test";
    static char* argv[] = {arg0, nullptr};
    auto b = fw::MakeWxBackend(1, argv);
    backend_ = dynamic_cast<fw::wxb::WxBackendImpl*>(b.get());
    if (b) fw::SetBackend(std::move(b));
  }

  fw::wxb::WxBackendImpl& Backend() { return *backend_; }
  fw::wxb::WxView& View(const fw::Window& w) {
    fw::wxb::WxView* v = backend_->ViewOf(w);
    if (!v) throw std::runtime_error("no frame for " + w.ClassName());
    return *v;
  }
  wxWindow& Widget(const fw::Control& c) {
    wxWindow* w = View(c.Owner()).Widget(c);
    if (!w) throw std::runtime_error("no widget for " + c.Name());
    return *w;
  }
  fs::path Scratch() const { return scratch_; }
  // What a test sets in the environment; all of it is given back when the test ends.
  testkit::ScopedEnv& Env() { return env_; }

  // Where the content area starts inside a frame with the installer's menu bar (File, Edit):
  // measured here, on the same display and theme as a program under test.
  wxPoint ContentOffset() {
    fw::MenuBar bar;
    bar.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"))
        ->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
    bar.AddMenu(std::make_unique<fw::MenuItem>("EditMenu", "&Edit"))
        ->Add(std::make_unique<fw::MenuItem>("EditCopy", "&Copy", "Cmd+C"));
    fw::Window probe("Probe", 396, 238, "Probe");
    probe.SetMenuBar(&bar);
    probe.Show();
    Settle();
    auto& v = View(probe);
    return v.Panel()->GetScreenPosition() - v.Frame()->GetScreenPosition();
  }

  // Screen point of the middle of a control, for xdotool.
  wxPoint ScreenCentre(const fw::Control& c) {
    auto& v = View(c.Owner());
    const wxRect r = v.PxRect(c);
    return v.Panel()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
  }
  static std::vector<std::string> ClickAt(const wxPoint& p) {
    return {"xdotool", "mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"};
  }
  // Gives the keyboard to the window (no window manager under Xvfb does it) and presses the keys
  // as a keyboard would (through the X server's test extension); answers xdotool's status.
  // Only a window on the screen can take the keyboard, and a key pressed before the toolkit has heard
  // that its window has the keyboard need not reach the window: both are waited for (-2 and -3 when
  // they do not come).
  int PressKeys(const fw::Window& w, const std::vector<std::string>& keys) {
    wxWindow* frame = View(w).Frame();
    if (!PumpUntil([&] { return Viewable(frame); }, 30)) return -2;
    const int focused = RunPumping({"xdotool", "windowfocus", "--sync", std::to_string(XId(w))});
    if (focused != 0) return focused;
    if (!PumpUntil([&] { return HasKeyboard(frame); }, 30)) return -3;
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return RunPumping(argv);
  }
  // Asks the window to close as a window manager does (WM_DELETE_WINDOW), once it is on the screen;
  // false when this build cannot send it.
  bool SendCloseRequest(const fw::Window& w);
  // The same for any X window on the display (another process's), named by its id.
  static bool SendCloseRequestTo(unsigned long xid);
  // A key that a loaded machine holds down a moment too long would repeat by itself and press the
  // next window's default button as well: keys on the test display never repeat.
  static void KeepKeysFromRepeating();
  unsigned long XId(const fw::Window& w) {
    auto& v = View(w);
    return static_cast<unsigned long>(v.Frame()->GetHandle() ? XIdOf(v.Frame()) : 0);
  }

 private:
  static unsigned long XIdOf(wxWindow* w);
  static bool Viewable(wxWindow* w);
  static bool HasKeyboard(wxWindow* w);

  testkit::ScopedEnv env_;
  fs::path scratch_;
  fw::wxb::WxBackendImpl* backend_ = nullptr;
};

}  // namespace wx_test

#ifdef __WXGTK__
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
inline unsigned long wx_test::WxTest::XIdOf(wxWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(w->GetHandle());
  return gw ? gdk_x11_window_get_xid(gw) : 0;
}
inline void wx_test::WxTest::KeepKeysFromRepeating() {
#ifdef WX_TEST_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  XAutoRepeatOff(x);
  XFlush(x);
#endif
}
inline bool wx_test::WxTest::SendCloseRequest(const fw::Window& w) {
#ifdef WX_TEST_X11
  if (!PumpUntil([&] { return Viewable(View(w).Frame()); }, 30)) return false;
  GdkWindow* gw = gtk_widget_get_window(View(w).Frame()->GetHandle());
  if (!gw) return false;
  return SendCloseRequestTo(gdk_x11_window_get_xid(gw));
#else
  (void)w;
  return false;
#endif
}
inline bool wx_test::WxTest::SendCloseRequestTo(unsigned long xid) {
#ifdef WX_TEST_X11
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  if (!xid || !gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay)) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(display);
  return sent;
#else
  (void)xid;
  return false;
#endif
}
inline bool wx_test::WxTest::Viewable(wxWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(w->GetHandle());
  return gw && gdk_window_is_viewable(gw);
}
inline bool wx_test::WxTest::HasKeyboard(wxWindow* w) {
  return GTK_IS_WINDOW(w->GetHandle()) && gtk_window_has_toplevel_focus(GTK_WINDOW(w->GetHandle()));
}
#endif
