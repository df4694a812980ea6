// Shared state and helpers of the framework layer's own sources. Nothing outside support/platform/
// (and its tests through Testing.h) includes this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fw {
class AppleEvent;
class Window;
namespace internal {

// ---------------------------------------------------------------- event loop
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

// ---------------------------------------------------------------- processes
// Starts argv[0] (a path) with the environment, the tools folders first on PATH. Answers the pid,
// or -1 with errno set. detached: a new session, so the child outlives a closed terminal.
// extraEnvironment: "NAME=value" entries that replace or add to the inherited ones. The standard
// input is stdinFd, or /dev/null when it is -1.
pid_t Spawn(const std::vector<std::string>& argv, bool detached, int stdoutFd = -1,
            const std::vector<std::string>& extraEnvironment = {}, int stdinFd = -1);
// "NAME=value" entries this process hands down to every program it starts, beside its own
// environment, which it never changes once it runs (other threads and libcurl read it meanwhile).
std::vector<std::string> HandedDownEnvironment();
// A child's exit status as a shell gives it from waitpid's status: its exit code, 128 plus the
// signal that ended it, or -1.
int ExitStatus(int waitStatus);
// Children nobody waits for any more are reaped from the event loop.
void Adopt(pid_t pid);
void ReapAdopted();
// The search path with the running executable's folder and the build's tools folder first.
std::string ToolSearchPath();
// A program on ToolSearchPath(); empty when none.
std::string FindTool(const std::string& name);
// The running executable; argv[0] made absolute when RunApplication saw one with a slash.
std::string ExecutablePath();
void SetArgv0(const char* argv0);

// ---------------------------------------------------------------- host services
// Delivers an Apple event on this host and waits up to timeoutSeconds for the answer; false with a
// reason in `failure` when it could not be delivered or was not answered.
bool SendAppleEvent(const AppleEvent& event, int timeoutSeconds, std::string& failure);

// ---------------------------------------------------------------- close requests
// The system's request that the application end (a termination or hang-up signal, an interrupt from
// the terminal) becomes a quit request like the Quit menu item's.
void WatchCloseRequests();
bool CloseRequested();

// ---------------------------------------------------------------- failures
// The automation went wrong (robot without an answer, class mismatch, bad script): a message on
// standard error, a "robot-error" transcript event, then exit code 3 (or an exception in tests).
[[noreturn]] void RobotFailure(const std::string& message);
bool ThrowOnRobotFailure();
// Real milliseconds a headless wait may last with nothing that could end it (default 60 s).
int IdleLimit();
void SetIdleLimit(int milliseconds);
void SetThrowOnRobotFailure(bool on);
// RunApplication keeps the backend a test installed.
void SetBackendFixed(bool fixed);

// ---------------------------------------------------------------- file trees
// Each answers 0 or the first error (an errno value).
// Removes an item with everything in it; links are removed, never followed. perItem runs once for
// every entry reached.
int RemoveTree(const std::string& path, const std::function<void()>& perItem);
// Copies an item, a folder with its whole tree, onto a path where nothing is; links stay links.
int CopyTree(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- environment
std::string Env(const char* name);
// The error a rename (or an exchange) of these two paths is made to fail with by the tests' stand-in
// TARVSTUB_RENAME_FAULTS, or 0: entries joined by "|", "exchange" (no exchange is possible),
// "from:PATH" and "to:PATH" (moving the item at PATH, or onto PATH, fails with an I/O error).
int InjectedRenameFault(const std::string& from, const std::string& to, bool exchange);

// ---------------------------------------------------------------- resetting (tests)
void ResetRuntime();
void ResetTranscript();
// Emits a "window" event unless the last event written was the same description, or, with
// onlyIfChanged, unless the window's own last description was the same.
void EmitWindow(const Window& window, bool onlyIfChanged = false);
void ForgetWindow(const Window& window);
// Test capture of transcript events (nullptr: off).
void SetTranscriptSink(std::function<void(const std::string& line)> sink);

}  // namespace internal
}  // namespace fw
