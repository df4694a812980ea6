// Starting programs: the tools search path, spawning, and reaping children nobody waits for.
#include "support/platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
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

pid_t Spawn(const std::vector<std::string>& argv, bool detached, int stdoutFd,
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argCopy[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int ExitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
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
