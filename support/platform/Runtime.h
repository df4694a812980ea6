// The run-time services of the framework layer: time, the event loop, quitting, cooperative work,
// timers, threads, random numbers and the small host services (message box, URL, clipboard,
// system information). Everything above support/platform/ reaches the host only through these.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace fw {

// ---------------------------------------------------------------- time
// Ticks of 1/60 second since the process started. With TARVSTUB_TIME_SCALE=N the clock runs N
// times faster, so that waits of seconds cost tests milliseconds.
int64_t Ticks();
// Milliseconds on the same (possibly scaled) clock.
int64_t Milliseconds();
// Real milliseconds per tick-based millisecond; 1 / time scale.
double TimeScale();

// ---------------------------------------------------------------- quitting
// Asks the application to end with the given exit code. Returns to its caller; every running loop,
// nested modal loops included, then unwinds and the process exits with the code.
void Quit(int code = 0);
bool QuitRequested();
int ExitCode();

// ---------------------------------------------------------------- event loop
// Delivers pending timers, posted callbacks and UI events, then returns (App.DoEvents). With
// milliseconds > 0 it then sleeps that long on the (scaled) clock, so that a polling loop does
// not spin a core; the robot is never asked from here.
void DoEvents(int milliseconds = 0);
// The background-task yield of a work loop, passed once per item: runs pending cooperative work
// (thread runs) and pumps no window events. It gives the processor away for a moment only when a
// slice of real time (four ticks) has passed since the program last did, so it costs an item next
// to nothing.
void BackgroundYield();
// That slice of real time, which also paces other work that lets events in now and then.
inline constexpr std::chrono::microseconds kYieldSlice{4 * 1000000 / 60};  // four ticks
// The yield of a busy wait, which has nothing to do until the clock moves on: the same cooperative
// work, and when there was none the processor is given away for a moment on every pass, so that the
// wait never spins a core at full speed.
void BusyWaitYield();
// Runs the event loop until done() answers true or the application quits. Used by ShowModal and
// by the application's main loop; `modal` is the window the loop waits on (nullptr: main loop).
class Window;
void RunLoop(const std::function<bool()>& done, Window* modal);
// Queues a callback to run on the main thread from the event loop. Safe to call from any thread.
void Post(std::function<void()> callback);

// ---------------------------------------------------------------- timers
// A timer delivered by the event loop (not by the background-task yield).
class Timer {
 public:
  enum class Mode { Off = 0, Single = 1, Multiple = 2 };
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Period() const { return period_; }
  void SetPeriod(int milliseconds);
  Mode RunMode() const { return mode_; }
  void SetMode(Mode mode);  // (re)starts counting from now unless Off
  std::function<void()> Action;

  // Used by the event loop.
  int64_t DueAt() const { return due_; }
  void Fire();

 private:
  int period_ = 1000;
  Mode mode_ = Mode::Off;
  int64_t due_ = 0;
};

// ---------------------------------------------------------------- cooperative threads
// A thread of the framework: Run() returns at once, and Event_Run() executes later on the main
// thread, interleaved with it, never in parallel. A thread held by a shared_ptr that is gone by
// then simply does not run; a thread object not held by a shared_ptr must live until it has run.
class Thread : public std::enable_shared_from_this<Thread> {
 public:
  virtual ~Thread() = default;
  int Priority = 5;
  void Run();
  bool Running() const { return running_; }
  // Used by the event loop: executes the queued run now.
  void RunNow();

 protected:
  virtual void Event_Run() = 0;

 private:
  bool running_ = false;
};

// ---------------------------------------------------------------- random numbers
class Random {
 public:
  Random();
  int64_t InRange(int64_t low, int64_t high);  // both ends included

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------- host services
void Beep();
// Shows a modal message box with one OK button and returns when it is closed.
void MsgBox(const std::string& text);
// Opens the address in the default web browser and returns.
void ShowURL(const std::string& url);
// Brings the application in front of the others.
void BringToFront();
// System information: "sys1" (major version), "sys2" (minor), "ramm" (memory in megabytes).
// Answers false when the system does not know the selector.
bool Gestalt(const std::string& selector, int64_t& value);

// The system clipboard's plain text.
class Clipboard {
 public:
  std::string Text() const;
  void SetText(const std::string& text);
};

// The keyboard as it is now, whichever window has the focus.
namespace Keyboard {
// Key codes are the Mac virtual key codes: those of F1 to F12, in order.
inline constexpr int kFunctionKeys[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
inline constexpr int kF1 = kFunctionKeys[0];
// True while the key is held down.
bool AsyncKeyDown(int keyCode);
}  // namespace Keyboard

enum class Cursor { Standard, Wait };
void SetMouseCursor(Cursor cursor);

}  // namespace fw
