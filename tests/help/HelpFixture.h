// Shared pieces of the help tests: the stand-in viewer as a running process with its event log.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace help_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The lines a stand-in viewer wrote to its log.
inline std::vector<json> ReadLog(const fs::path& log) {
  std::vector<json> lines;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

// The events (class and ID) a viewer received, in order.
inline std::vector<json> EventsIn(const fs::path& log) {
  std::vector<json> events;
  for (auto& l : ReadLog(log))
    if (l.is_object() && l.contains("class")) events.push_back(l);
  return events;
}

// Waits until the log holds a line that matches; false after the limit (a hung viewer).
inline bool WaitForLog(const fs::path& log, const std::function<bool(const json&)>& match,
                       int limitSeconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (;;) {
    for (auto& l : ReadLog(log))
      if (l.is_object() && match(l)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A stand-in viewer started by the test on the test's session bus, ready once its name is owned.
class RunningViewer {
 public:
  // extra: "NAME=value" entries for the viewer's environment.
  explicit RunningViewer(const fs::path& log, const std::vector<std::string>& extra = {}) : log_(log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("HELP_VIEWER_LOG=", 0) != 0) env.push_back(*e);
    env.push_back("HELP_VIEWER_LOG=" + log.string());
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = HELP_VIEWER_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    ready_ =
        WaitForLog(log_, [this](const json& l) { return l.contains("ready") && l.value("pid", 0) == pid_; });
    EXPECT_TRUE(ready_) << "the stand-in viewer never owned its name";
  }
  ~RunningViewer() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningViewer(const RunningViewer&) = delete;
  RunningViewer& operator=(const RunningViewer&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  // Waits for the viewer's own end (after the quit event).
  bool WaitForExit() {
    bool ended =
        WaitForLog(log_, [this](const json& l) { return l.contains("exit") && l.value("pid", 0) == pid_; });
    if (ended) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    return ended;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The programs that a case's runs launch in a session of their own (viewers, each ShowTopic one),
// ended with the case. While it lives, this process is their subreaper: when the program that
// launched them ends, they become children of this process, so each can be ended by the pid its
// launch event names (an unreaped child's pid names no other process) and waited for until it has
// gone. A viewer launched late would otherwise reach the bus after the case's own viewer has gone,
// own the viewer's name and keep it from every later case.
class LaunchedPrograms {
 public:
  LaunchedPrograms() {
    int previous = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &previous) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
      ADD_FAILURE() << "cannot become a subreaper";
      return;
    }
    restore_ = previous == 0;
  }
  ~LaunchedPrograms() {
    for (pid_t pid : pids_) End(pid);
    if (restore_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  LaunchedPrograms(const LaunchedPrograms&) = delete;
  LaunchedPrograms& operator=(const LaunchedPrograms&) = delete;

  // The children that the "launch" events of a run name.
  void Add(const std::vector<json>& launches) {
    for (const json& launch : launches)
      if (launch.contains("child")) pids_.push_back(launch["child"].get<pid_t>());
  }

 private:
  static void End(pid_t pid) {
    // Reaped already (by the program that launched it), or never this process's: its pid may name
    // another process by now, which is not this case's to end.
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  std::vector<pid_t> pids_;
  bool restore_ = false;
};

}  // namespace help_test
