// The event loop's internals, shared by the runtime and the backends that wait for it. Nothing
// outside support/platform/ (and its tests) includes this. The rest of the layer's shared helpers
// have headers of their own: Process.h (starting programs), RobotFailure.h (the automation going
// wrong), Environment.h, RenameFaults.h, WindowEvents.h, TestResets.h; what a host supplies is in
// Host.h.
#pragma once

#include <cstdint>
#include <optional>

namespace fw::internal {

// Due time of the earliest running timer, on the scaled millisecond clock.
std::optional<int64_t> NextTimerDue();
// Posted callbacks or thread runs are waiting.
bool WorkPending();
// Runs due timers, posted callbacks and thread runs; answers whether anything ran.
bool RunPendingWork();
// Sleeps up to realMilliseconds, waking early when a callback is posted.
void SleepUntilWoken(int realMilliseconds);
// Wakes the backend's wait; safe from any thread.
void WakeBackend();
// Real milliseconds until the next timer is due, capped at `cap` (0 when work is waiting).
int RealWaitBeforeNextEvent(int cap);

}  // namespace fw::internal
