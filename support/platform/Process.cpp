// Starting programs: the tools search path, spawning, and reaping children nobody waits for.
#include "support/platform/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "support/platform/Environment.h"
#include "support/platform/Host.h"

extern char** environ;

namespace fw::internal {
namespace {

std::string gArgv0;

std::mutex& AdoptedMutex() {
  static std::mutex m;
  return m;
}
std::vector<pid_t>& Adopted() {
  static std::vector<pid_t> pids;
  return pids;
}

}  // namespace

void SetArgv0(const char* argv0) {
  gArgv0 = argv0 ? argv0 : "";
}

std::string ExecutablePath() {
  if (gArgv0.find('/') != std::string::npos) {
    std::error_code ec;
    auto p = std::filesystem::absolute(gArgv0, ec);
    if (!ec) return p.lexically_normal().string();
  }
  return host::RunningExecutable();
}

std::string ToolSearchPath() {
  std::string path;
  std::string exe = ExecutablePath();
  if (!exe.empty()) path = std::filesystem::path(exe).parent_path().string();
#ifdef TARVSTUB_TOOLS_DIR
  if (!path.empty()) path += ":";
  path += TARVSTUB_TOOLS_DIR;
#endif
  std::string rest = Env("PATH");
  if (rest.empty()) rest = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  return path.empty() ? rest : path + ":" + rest;
}

std::string FindTool(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string all = ToolSearchPath();
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

namespace {

std::mutex& HandedMutex() {
  static std::mutex m;
  return m;
}
std::vector<int>& Handed() {
  static std::vector<int> fds;
  return fds;
}

// What a started program needs, made before the fork: between the fork and the program's start the
// child may make only calls that are safe after a fork of a process with threads (no allocation, no
// lock), so everything is in place beforehand.
struct Prepared {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdinFd, stdoutFd;
  const int* handed;
  size_t handedCount;
  int errorPipe;  // the program's start failed: its errno goes here
};

// Called in the child only.
void DefaultSignals() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &fallback, nullptr);
}

// The name a guard goes by in the system's process lists. Not the installer's: a kill by the
// installer's name (pkill, killall) then leaves the guards, which end their helpers.
constexpr char kGuardName[] = "helper-guard";

// Called in the child only: the program replaces the child, or its errno goes to the parent.
// `guard`: the guard over a helper (the child's parent), with which the program ends; 0 for a
// program opened for the user.
[[noreturn]] void StartProgram(const Prepared& p, pid_t guard) {
  // Were the guard killed with SIGKILL (by a kill of the installer and the guard at once), nothing
  // else would end the program; a guard gone already has left the program to nobody, so it never
  // starts.
  if (guard > 0 && !host::EndWithParent(guard, SIGKILL)) {
    const int error = ESRCH;
    [[maybe_unused]] ssize_t n = ::write(p.errorPipe, &error, sizeof error);
    ::_exit(127);
  }
  const bool helper = guard > 0;
  int in = p.stdinFd;
  if (in < 0) in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 onto itself keeps the close-on-exec mark, which then goes explicitly.
  if (in < 0 || ::dup2(in, 0) < 0 || (in == 0 && ::fcntl(0, F_SETFD, 0) < 0) ||
      (p.stdoutFd >= 0 && ::dup2(p.stdoutFd, 1) < 0) || (p.stdoutFd == 1 && ::fcntl(1, F_SETFD, 0) < 0)) {
    const int error = errno;
    [[maybe_unused]] ssize_t n = ::write(p.errorPipe, &error, sizeof error);
    ::_exit(127);
  }
  if (helper)
    for (size_t i = 0; i < p.handedCount; ++i) ::fcntl(p.handed[i], F_SETFD, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(p.path, p.argv, p.envp);
  const int error = errno;
  [[maybe_unused]] ssize_t n = ::write(p.errorPipe, &error, sizeof error);
  ::_exit(127);
}

// Called in a guard only: ends the way the program ended, by its signal or with its code.
[[noreturn]] void EndAs(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::kill(::getpid(), sig);
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
    ::_exit(128 + sig);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Called in a guard only: everything below it ends. Its children are killed; what they leave
// running becomes its children in turn and is killed next, until none is left. The program's
// status is kept when it is among those reaped. False, with nothing waited for, when the host cannot
// list the guard's children.
bool EndDescendants(pid_t program, int& status, bool& ended) {
  for (;;) {
    if (host::SignalChildren(SIGKILL) < 0) return false;
    int s = 0;
    const pid_t r = ::waitpid(-1, &s, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return true;  // ECHILD: nothing is left
    }
    if (r == program) {
      status = s;
      ended = true;
    }
  }
}

// Called in a guard only, when it cannot list its children (no /proc of its own): only the program
// is known by its pid. It is ended, unless it has ended already, and reaped. What it left running
// cannot be found, so it is not waited for (the wait would never end with a program that leaves a
// daemon behind): a session guard asked to end now ends its whole process group with itself (the
// program's status then is SIGKILL's all the same); otherwise the installer ends that group as it
// reaps the session's guard. What left the group is out of reach here.
void EndProgramOnly(pid_t program, int& status, bool& ended, bool endGroup) {
  if (!ended) {
    ::kill(program, SIGKILL);
    int s = 0;
    pid_t r;
    while ((r = ::waitpid(program, &s, 0)) < 0 && errno == EINTR) {
    }
    if (r == program) status = s;
    ended = true;
  }
  int s = 0;
  while (::waitpid(-1, &s, WNOHANG) > 0) {
  }
  if (endGroup) ::kill(0, SIGKILL);
}

// Called in the child only, as the guard over a helper (the leader of a session of its own when
// `session`): runs the program and answers its end as its own. Whatever the program starts stays
// below the guard, whatever group or session it moves to, and ends with the program; the
// installer's end, and the hang-up that asks for the end now, end it all at once. Any other
// request to end reaches the program, and the guard waits for its end. The program ends with the
// guard, however that ends.
//
// The outer guard puts an inner one (`outer` false) between itself and the program, with the same
// watch over it that it keeps over the installer: killed with SIGKILL together with the installer,
// the outer guard leaves the inner one to end everything below it, which a program's own death
// signal cannot (a shell's children, say, outlive the shell). The inner guard answers the program's
// end as its own, and the outer guard passes that on. It stays in the outer one's session, which it
// ends as the outer one would when it cannot list its children.
[[noreturn]] void Guard(pid_t parent, const Prepared& p, bool session, bool outer = true) {
  if ((session && outer && ::setsid() < 0) || !host::AdoptOrphans() || !host::EndWithParent(parent, SIGHUP))
    ::_exit(127);
  host::NameProcess(kGuardName);
  const pid_t guard = ::getpid();
  const pid_t program = ::fork();
  if (program == 0) {
    if (outer) Guard(guard, p, session, false);
    StartProgram(p, guard);
  }
  if (program < 0) ::_exit(127);
  // A guard is a copy of this process's memory: however it ends (by its program's signal, which
  // it passes on as its own end), it writes no core.
  host::NeverDumpCore();
  ::close(p.errorPipe);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGHUP);
  int status = 0;
  bool ended = false;
  bool hungUp = false;
  while (!ended) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&watched, &info);
    if (sig == SIGHUP) {
      hungUp = true;
      break;
    }
    if (sig != SIGCHLD) continue;
    // The program, or an orphan of it handed here.
    int s = 0;
    for (pid_t r; (r = ::waitpid(-1, &s, WNOHANG)) > 0;) {
      if (r == program) {
        status = s;
        ended = true;
      }
    }
  }
  if (!EndDescendants(program, status, ended)) EndProgramOnly(program, status, ended, session && hungUp);
  if (!ended) ::_exit(127);
  EndAs(status);
}

}  // namespace

void HandToHelpers(int fd) {
  std::lock_guard<std::mutex> lock(HandedMutex());
  Handed().push_back(fd);
}

void WithdrawFromHelpers(int fd) {
  std::lock_guard<std::mutex> lock(HandedMutex());
  auto& fds = Handed();
  fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

pid_t Spawn(const std::vector<std::string>& argv, Lifetime lifetime, int stdoutFd,
            const std::vector<std::string>& extraEnvironment, int stdinFd) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  // The child gets the tools folders first on PATH, so that a shell line finds our ditto, and what
  // this process hands down; the process's own environment is only read.
  std::vector<std::string> envStrings = extraEnvironment;
  // An entry named by one of the first `given` entries is replaced by it.
  size_t given = envStrings.size();
  auto replaced = [&](const std::string& entry) {
    for (size_t i = 0; i < given; ++i) {
      const std::string& set = envStrings[i];
      auto eq = set.find('=');
      if (eq != std::string::npos && entry.compare(0, eq + 1, set, 0, eq + 1) == 0) return true;
    }
    return false;
  };
  for (auto& handed : HandedDownEnvironment())
    if (!replaced(handed)) envStrings.push_back(handed);
  given = envStrings.size();
  bool hadPath = false;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (replaced(entry)) continue;
    if (entry.rfind("PATH=", 0) == 0) {
      hadPath = true;
      envStrings.push_back("PATH=" + ToolSearchPath());
    } else {
      envStrings.push_back(entry);
    }
  }
  if (!hadPath && !replaced("PATH=")) envStrings.push_back("PATH=" + ToolSearchPath());
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<int> handed;
  if (lifetime != Lifetime::kOwnLife) {
    std::lock_guard<std::mutex> lock(HandedMutex());
    handed = Handed();
  }

  int errorPipe[2];
  if (!host::OpenPipe(errorPipe)) return -1;
  const Prepared prepared{argCopy[0].c_str(), args.data(),   envp.data(),   stdinFd,
                          stdoutFd,           handed.data(), handed.size(), errorPipe[1]};
  const pid_t parent = ::getpid();
  // No handler of this process runs in the child: every signal waits until the child has set its
  // own.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(errorPipe[0]);
    DefaultSignals();
    switch (lifetime) {
      case Lifetime::kHelper:
        Guard(parent, prepared, false);
      case Lifetime::kHelperSession:
        Guard(parent, prepared, true);
      case Lifetime::kOwnLife:
        ::setsid();
        StartProgram(prepared, 0);
    }
    ::_exit(127);
  }
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(errorPipe[1]);
  if (pid < 0) {
    ::close(errorPipe[0]);
    errno = forkError;
    return -1;
  }
  // The pipe ends at the program's start (its end is closed there); an errno before that is the
  // start's failure.
  int error = 0;
  ssize_t n;
  while ((n = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(errorPipe[0]);
  if (n == ssize_t(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  return pid;
}

int ExitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

bool Exited(pid_t pid) {
  siginfo_t info{};
  // A child that is no longer there to wait for (reaped already) has ended too.
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

int Reap(pid_t pid) {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r == pid ? ExitStatus(status) : -1;
}

int AwaitSession(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // Still unreaped, the child keeps its group's number from being reused.
  ::kill(-pid, SIGKILL);
  return Reap(pid);
}

int EndSession(pid_t pid) {
  // A program asked to end is given this long before it is killed; so is its guard, asked to end
  // everything below it, before the whole session is.
  static constexpr auto kGrace = std::chrono::seconds(1);
  const auto awaitEnd = [pid] {
    const auto end = std::chrono::steady_clock::now() + kGrace;
    while (!Exited(pid) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ::kill(-pid, SIGTERM);
  awaitEnd();
  // The guard ends what has left the session as well.
  ::kill(pid, SIGHUP);
  awaitEnd();
  ::kill(-pid, SIGKILL);
  return Reap(pid);
}

void Adopt(pid_t pid) {
  if (pid <= 0) return;
  std::lock_guard<std::mutex> lock(AdoptedMutex());
  Adopted().push_back(pid);
}

void ReapAdopted() {
  std::lock_guard<std::mutex> lock(AdoptedMutex());
  auto& pids = Adopted();
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [](pid_t p) {
                              int status = 0;
                              pid_t r = ::waitpid(p, &status, WNOHANG);
                              return r == p || (r < 0 && errno == ECHILD);
                            }),
             pids.end());
}

}  // namespace fw::internal
