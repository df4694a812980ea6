// The processes a case may signal: its own children. A pid read from a file or a transcript names
// whatever holds that number now; once its process has ended and been reaped, the number may be
// anyone's on a shared machine. A child that this process has not reaped keeps its number, so a case
// signals only such a child, and catches what its processes leave behind as children of its own.
// Header only: the in-process kits use it without linking the whole-process kit.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// The parent of `pid` as the system lists it now; 0 when it cannot be read.
inline pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // "pid (command) state ppid ...": the command may hold spaces and parentheses.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long ppid = 0;
  return rest >> state >> ppid ? pid_t(ppid) : 0;
}

// The children of this process, those that have ended and are not reaped yet included.
inline std::vector<pid_t> Children() {
  namespace fs = std::filesystem;
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(name));
    if (ParentOf(pid) == ::getpid()) pids.push_back(pid);
  }
  return pids;
}

// Sends `signal` to `pid` if that is a child of this process that has not ended (a stopped one
// has not); false otherwise. The process is held by a pidfd before the system is asked whether it
// is this one's child, so a number that went to another process meanwhile is never signalled.
inline bool SignalChild(pid_t pid, int signal) {
  if (pid <= 0) return false;
  // Through syscall(): glibc's own declarations of the pidfd calls are not usable from C++ in
  // every release.
  const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  siginfo_t info{};
  const bool running =
      ::waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  const bool sent = running && ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
  ::close(fd);
  return sent;
}

// Sends `signal` to `pid` if that is a child of this process, or a child of one, that has not
// ended; false otherwise. The process is held by a pidfd first; its parent must be this process, or
// this process's own child, not ended (which keeps its number), so what holds `pid` then is one of
// this process's own, and the signal goes to exactly that process, or nowhere once it has ended.
inline bool SignalOwn(pid_t pid, int signal) {
  if (pid <= 0) return false;
  const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  const auto running = [](int pidfd) {
    // Answers only for a child of this process.
    siginfo_t info{};
    return ::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  bool ours = false;
  // A child's child becomes this process's own when that child ends meanwhile (this process being a
  // subreaper): it is then asked about again, as a child.
  for (int tries = 0; tries < 2 && !ours; ++tries) {
    const pid_t parent = ParentOf(pid);
    if (parent == ::getpid()) {
      ours = running(fd);
      break;
    }
    const int parentFd = parent > 0 ? int(::syscall(SYS_pidfd_open, parent, 0)) : -1;
    if (parentFd < 0) continue;
    ours = running(parentFd) && ParentOf(pid) == parent;
    ::close(parentFd);
  }
  const bool sent = ours && ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
  ::close(fd);
  return sent;
}

// While it lives, this process is a child subreaper: what the case's processes leave running when
// their parents end comes to it, as its own children, instead of going to init. Whatever of that is
// left when it ends is killed and reaped, and the process is a subreaper only if it was one before.
class OrphanCatcher {
 public:
  OrphanCatcher() {
    int previous = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &previous) == 0 && previous == 0)
      restore_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
  ~OrphanCatcher() {
    Survivors(0);
    if (restore_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  OrphanCatcher(const OrphanCatcher&) = delete;
  OrphanCatcher& operator=(const OrphanCatcher&) = delete;

  // Waits until every child of this process has ended, reaping each, for at most `seconds`; answers
  // those still running then, which are killed and reaped (and what they leave after them the same
  // way). Called only while no other part of the case waits for a child of its own.
  std::vector<pid_t> Survivors(int seconds = 30) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<pid_t> survivors;
    for (;;) {
      std::vector<pid_t> running;
      for (const pid_t child : Children()) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG) == 0 && info.si_pid == 0)
          running.push_back(child);
      }
      if (running.empty()) return survivors;
      if (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      for (const pid_t child : running) {
        if (!SignalChild(child, SIGKILL)) continue;
        survivors.push_back(child);
        siginfo_t info{};
        while (::waitid(P_PID, id_t(child), &info, WEXITED) < 0 && errno == EINTR) {
        }
      }
    }
  }

 private:
  bool restore_ = false;
};

}  // namespace testkit
