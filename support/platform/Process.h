// Starting programs: the tools search path, spawning with the handed-down environment, and reaping
// children nobody waits for. Nothing outside support/platform/ (and its tests) includes this.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fw::internal {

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

}  // namespace fw::internal
