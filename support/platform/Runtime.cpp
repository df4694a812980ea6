// Clock, quitting, the event loop, timers, cooperative threads and the small host services (beep,
// message box, web address, keyboard, cursor); the clipboard and system information have rooms of
// their own (Clipboard.cpp, SystemInfo.cpp).
#include "support/platform/Runtime.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/platform/Backend.h"
#include "support/platform/Environment.h"
#include "support/platform/FolderItem.h"
#include "support/platform/Host.h"
#include "support/platform/Internal.h"
#include "support/platform/Process.h"
#include "support/platform/TestResets.h"
#include "support/platform/Transcript.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

// A work loop passes the background-task yield once per item, and an item may take microseconds: the
// yield gives the processor away only once a slice of real time has gone by since it last did, so a
// loop over many small items is not spent asleep, while cooperative work still runs on every pass.
// The slice is real time: with the tick clock sped up (tests, benchmarks) every pass would pause.
constexpr auto kYieldPause = std::chrono::milliseconds(1);

struct LoopState {
  Clock::time_point start = Clock::now();
  Clock::time_point lastPause = start;  // the start counts as one: a short run never pauses
  double scale = 0;                     // 0: not read yet
  std::atomic<bool> quit{false};
  std::atomic<int> exitCode{0};

  std::vector<Timer*> timers;
  std::vector<Timer*> firing;  // timers whose action runs now; never fired again from inside it

  std::mutex postMutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> posted;
  bool woken = false;

  // Thread runs waiting for their turn. The queue never owns a thread: asking for a run is no reason
  // to keep alive an object its owner has let go of. A thread made with make_shared is held weakly,
  // so one released before its turn simply does not run, and one that runs lives until its run
  // returns; any other thread (a member, an object on the stack) is held by its address alone, so it
  // must outlive its run, since nothing here can tell that it has gone.
  struct ThreadRun {
    std::weak_ptr<Thread> owned;
    Thread* raw;
    bool managed;
  };
  std::deque<ThreadRun> threadRuns;
};

// Never destroyed: worker threads (HTTP transfers) may still post while the process exits.
LoopState& State() {
  static auto* state = new LoopState;
  return *state;
}

double Scale() {
  auto& s = State();
  if (s.scale == 0) {
    double v = 1;
    std::string text = internal::Env("TARVSTUB_TIME_SCALE");
    if (!text.empty()) {
      // The whole text must be a finite positive number: a NaN or an infinity would stall the
      // timers and overflow the tick arithmetic, so anything else runs the clock unscaled.
      double parsed = 0;
      size_t used = 0;
      try {
        parsed = std::stod(text, &used);
      } catch (...) {
        used = 0;
      }
      if (used != text.size() || !std::isfinite(parsed) || !(parsed > 0)) {
        std::fprintf(stderr,
                     "tarvstub: TARVSTUB_TIME_SCALE=\"%s\" is not a finite positive number; the clock "
                     "runs at normal speed\n",
                     text.c_str());
      } else {
        v = std::clamp(parsed, 1.0, 1e6);
      }
    }
    s.scale = v;
  }
  return s.scale;
}

bool IsFiring(Timer* t) {
  auto& f = State().firing;
  return std::find(f.begin(), f.end(), t) != f.end();
}

bool RunThreadRuns() {
  auto& s = State();
  bool any = false;
  // Runs queued before this pass only: a run that queues another yields to the loop first.
  size_t n = s.threadRuns.size();
  for (size_t i = 0; i < n && !s.threadRuns.empty(); ++i) {
    LoopState::ThreadRun run = s.threadRuns.front();
    s.threadRuns.pop_front();
    std::shared_ptr<Thread> keep;
    Thread* t = run.raw;
    if (run.managed) {
      keep = run.owned.lock();
      if (!keep) continue;
      t = keep.get();
    }
    any = true;
    t->RunNow();
  }
  return any;
}

bool RunDueTimers() {
  auto& s = State();
  bool any = false;
  int64_t now = Milliseconds();
  std::vector<Timer*> due;
  for (Timer* t : s.timers)
    if (t->RunMode() != Timer::Mode::Off && t->DueAt() <= now && !IsFiring(t)) due.push_back(t);
  std::sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->DueAt() < b->DueAt(); });
  for (Timer* t : due) {
    // An earlier action may have deleted or stopped this timer.
    if (std::find(s.timers.begin(), s.timers.end(), t) == s.timers.end()) continue;
    if (t->RunMode() == Timer::Mode::Off || t->DueAt() > now) continue;
    any = true;
    t->Fire();
  }
  return any;
}

bool RunPosted() {
  auto& s = State();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(s.postMutex);
    batch.swap(s.posted);
    s.woken = false;
  }
  for (auto& cb : batch)
    if (cb) cb();
  return !batch.empty();
}

}  // namespace

// ---------------------------------------------------------------- time
int64_t Milliseconds() {
  auto real = std::chrono::duration<double, std::milli>(Clock::now() - State().start).count();
  return static_cast<int64_t>(real * Scale());
}
int64_t Ticks() {
  return Milliseconds() * 60 / 1000;
}
double TimeScale() {
  return 1.0 / Scale();
}

// ---------------------------------------------------------------- quitting
void Quit(int code) {
  auto& s = State();
  s.exitCode = code;
  s.quit = true;
  {
    std::lock_guard<std::mutex> lock(s.postMutex);
    s.woken = true;
  }
  s.wake.notify_all();
}
bool QuitRequested() {
  if (!State().quit && host::CloseRequested()) Quit(0);
  return State().quit;
}
int ExitCode() {
  return State().exitCode;
}

// ---------------------------------------------------------------- event loop
void DoEvents(int milliseconds) {
  internal::RunPendingWork();
  CurrentBackend().PumpEvents();
  if (milliseconds > 0) {
    double real = milliseconds * TimeScale();
    std::this_thread::sleep_for(std::chrono::microseconds(std::max<int64_t>(200, int64_t(real * 1000))));
  } else {
    sched_yield();
  }
}

namespace {
// Gives the processor away for a moment and notes when.
void PauseBriefly() {
  std::this_thread::sleep_for(kYieldPause);
  State().lastPause = Clock::now();
}
}  // namespace

void BackgroundYield() {
  RunThreadRuns();
  internal::ReapAdopted();
  if (Clock::now() - State().lastPause >= kYieldSlice) PauseBriefly();
}

void BusyWaitYield() {
  const bool ran = RunThreadRuns();
  internal::ReapAdopted();
  if (!ran) PauseBriefly();
}

void RunLoop(const std::function<bool()>& done, Window* modal) {
  while (!QuitRequested() && !(done && done())) {
    bool ran = internal::RunPendingWork();
    if (QuitRequested() || (done && done())) break;
    int wait = ran ? 0 : internal::RealWaitBeforeNextEvent(100);
    CurrentBackend().WaitForEvents(modal, wait);
  }
}

void Post(std::function<void()> callback) {
  auto& s = State();
  {
    std::lock_guard<std::mutex> lock(s.postMutex);
    s.posted.push_back(std::move(callback));
    s.woken = true;
  }
  s.wake.notify_all();
  internal::WakeBackend();
}

namespace internal {

std::optional<int64_t> NextTimerDue() {
  std::optional<int64_t> next;
  for (Timer* t : State().timers)
    if (t->RunMode() != Timer::Mode::Off && !IsFiring(t) && (!next || t->DueAt() < *next)) next = t->DueAt();
  return next;
}

bool WorkPending() {
  auto& s = State();
  if (!s.threadRuns.empty()) return true;
  std::lock_guard<std::mutex> lock(s.postMutex);
  return !s.posted.empty();
}

bool RunPendingWork() {
  bool any = RunDueTimers();
  if (QuitRequested()) return any;
  any = RunPosted() || any;
  any = RunThreadRuns() || any;
  ReapAdopted();
  return any;
}

int RealWaitBeforeNextEvent(int cap) {
  if (WorkPending()) return 0;
  int wait = cap;
  if (auto due = NextTimerDue()) {
    double real = double(*due - Milliseconds()) * TimeScale();
    wait = real <= 0 ? 0 : std::min<int>(cap, int(real) + 1);
  }
  return wait;
}

void SleepUntilWoken(int realMilliseconds) {
  if (realMilliseconds <= 0) return;
  auto& s = State();
  std::unique_lock<std::mutex> lock(s.postMutex);
  s.wake.wait_for(lock, std::chrono::milliseconds(realMilliseconds), [&] { return s.woken || s.quit; });
}

void ResetRuntime() {
  auto& s = State();
  s.quit = false;
  s.exitCode = 0;
  s.start = Clock::now();
  s.lastPause = s.start;
  s.scale = 0;
  s.firing.clear();
  s.threadRuns.clear();
  std::lock_guard<std::mutex> lock(s.postMutex);
  s.posted.clear();
  s.woken = false;
}

}  // namespace internal

// ---------------------------------------------------------------- timers
Timer::Timer() {
  State().timers.push_back(this);
}

Timer::~Timer() {
  auto& s = State();
  s.timers.erase(std::remove(s.timers.begin(), s.timers.end(), this), s.timers.end());
  s.firing.erase(std::remove(s.firing.begin(), s.firing.end(), this), s.firing.end());
}

void Timer::SetPeriod(int milliseconds) {
  period_ = std::max(1, milliseconds);
  if (mode_ != Mode::Off) due_ = Milliseconds() + period_;
}

void Timer::SetMode(Mode mode) {
  mode_ = mode;
  if (mode_ != Mode::Off) due_ = Milliseconds() + period_;
}

void Timer::Fire() {
  auto& s = State();
  if (mode_ == Mode::Single)
    mode_ = Mode::Off;
  else if (mode_ == Mode::Multiple)
    due_ = Milliseconds() + period_;
  if (!Action) return;
  s.firing.push_back(this);
  // Copy: the action may delete this timer (a window that closes itself from its timer).
  auto action = Action;
  Timer* self = this;
  try {
    action();
  } catch (...) {
    s.firing.erase(std::remove(s.firing.begin(), s.firing.end(), self), s.firing.end());
    throw;
  }
  s.firing.erase(std::remove(s.firing.begin(), s.firing.end(), self), s.firing.end());
}

// ---------------------------------------------------------------- cooperative threads
void Thread::Run() {
  if (running_) return;
  running_ = true;
  std::weak_ptr<Thread> w = weak_from_this();
  State().threadRuns.push_back({w, this, !w.expired()});
  internal::WakeBackend();
}

void Thread::RunNow() {
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  Event_Run();
}

// ---------------------------------------------------------------- random numbers
Random::Random() : engine_(std::random_device{}()) {}

int64_t Random::InRange(int64_t low, int64_t high) {
  if (high < low) std::swap(low, high);
  return std::uniform_int_distribution<int64_t>(low, high)(engine_);
}

// ---------------------------------------------------------------- host services
void Beep() {
  transcript::Emit("beep");
  CurrentBackend().Beep();
}

bool Keyboard::AsyncKeyDown(int keyCode) {
  return CurrentBackend().KeyDown(keyCode);
}

void MsgBox(const std::string& text) {
  transcript::Emit("msgbox", {{"text", text}});
  CurrentBackend().MsgBox(text);
}

void ShowURL(const std::string& url) {
  transcript::Emit("url", {{"url", url}});
  CurrentBackend().OpenURL(url);
}

void BringToFront() {
  // No backend can raise the whole process yet; the request is recorded so that a run shows where
  // the application asked to come forward.
  transcript::Emit("front");
}

void SetMouseCursor(Cursor cursor) {
  CurrentBackend().SetWaitCursor(cursor == Cursor::Wait);
}

}  // namespace fw
