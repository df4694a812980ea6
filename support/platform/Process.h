// Starting programs: the tools search path, spawning with the handed-down environment, and reaping
// children nobody waits for. Nothing outside support/platform/ (and its tests) includes this.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fw::internal {

// How long a started program may live.
enum class Lifetime {
  // A helper of this run (an expansion, a tool), under a small guard process (the pid answered,
  // named "helper-guard") that runs the program and answers its exit status as its own.
  // Everything the program starts stays below the guard, in whatever group or session it goes, and
  // ends when the program ends; all of it ends when this process ends, however that ends. The
  // program ends with the guard too, however that ends; the guard is an outer and an inner process,
  // each ending everything below when the other is killed (Host.h, EndWithParent). The program holds
  // the handles HandToHelpers names. The guard stays in this process's group.
  kHelper,
  // The same, with the guard leading a session of its own. Asked to end (a request to the
  // session), the guard waits for the program's end; a hang-up ends everything below it at once.
  // Where the guard cannot list its children (no /proc), it ends its program alone, and on a
  // hang-up its session's process group with itself; AwaitSession and EndSession end that group
  // as they reap it.
  kHelperSession,
  // A program opened for the user (an application, a document's opener, the copy a split setup
  // starts): a session of its own, so that it outlives this process and a closed terminal.
  kOwnLife,
};

// Starts argv[0] (a path) with the environment, the tools folders first on PATH. Answers the pid,
// or -1 with errno set. extraEnvironment: "NAME=value" entries that replace or add to the
// inherited ones. The standard input is stdinFd, or /dev/null when it is -1.
pid_t Spawn(const std::vector<std::string>& argv, Lifetime lifetime, int stdoutFd = -1,
            const std::vector<std::string>& extraEnvironment = {}, int stdinFd = -1);
// A handle that every helper started from now on inherits, until WithdrawFromHelpers: a claim
// held through it then lasts as long as any process of the run lives.
void HandToHelpers(int fd);
void WithdrawFromHelpers(int fd);
// "NAME=value" entries this process hands down to every program it starts, beside its own
// environment, which it never changes once it runs (other threads and libcurl read it meanwhile).
std::vector<std::string> HandedDownEnvironment();
// A child's exit status as a shell gives it from waitpid's status: its exit code, 128 plus the
// signal that ended it, or -1.
int ExitStatus(int waitStatus);
// A child has ended (or is no child to wait for); it stays unreaped (so that its process group
// cannot be reused meanwhile).
bool Exited(pid_t pid);
// Waits for a child's end and reaps it: its ExitStatus, or -1.
int Reap(pid_t pid);
// The end of a kHelperSession child: waited for (ended, what it left running is ended too) or
// brought about (the session is asked to end; after a second's grace the guard ends everything
// below it, and after another the session is killed).
// Both reap it and answer its ExitStatus.
int AwaitSession(pid_t pid);
int EndSession(pid_t pid);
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

}  // namespace fw::internal
