// Opening an item as the file browser would: the launch policy (an application bundle is started,
// a zip archive expanded beside itself, an executable run, anything else handed to the desktop's
// opener), the robot lines a started program goes on with, and the child processes it watches.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/platform/Backend.h"
#include "support/platform/Environment.h"
#include "support/platform/FolderItem.h"
#include "support/platform/FolderItemInternal.h"
#include "support/platform/Host.h"
#include "support/platform/Process.h"
#include "support/platform/Transcript.h"

namespace fw {
namespace {

using item::SortedNames;

// A process the framework started; reaped by the loop once nobody holds it. A helper's session
// ends whole: asked to stop, everything in it is, and once its program has ended, so is whatever
// that left running.
class ChildProcess : public LaunchedProcess {
 public:
  ChildProcess(pid_t pid, bool session) : pid_(pid), session_(session) {}
  ~ChildProcess() override {
    if (!reaped_) internal::Adopt(pid_);
  }
  bool Running() override {
    if (reaped_) return false;
    if (!internal::Exited(pid_)) return true;
    Wait();
    return false;
  }
  void Stop() override {
    if (reaped_) return;
    if (session_) {
      Finish(internal::EndSession(pid_));
    } else if (!internal::Exited(pid_)) {
      ::kill(pid_, SIGTERM);
    }
    Wait();
  }
  int Wait() override {
    if (!reaped_) Finish(session_ ? internal::AwaitSession(pid_) : internal::Reap(pid_));
    return status_;
  }

 private:
  void Finish(int status) {
    reaped_ = true;
    status_ = status;
  }
  pid_t pid_;
  bool session_;
  bool reaped_ = false;
  int status_ = -1;
};

// A started program (another installer, say the copy a split setup starts) goes on with the
// robot lines this process has not used; the lines are handed over in a file of their own.
std::vector<std::string> RobotForChild() {
  std::vector<std::string> lines;
  if (internal::Env("TARVSTUB_ROBOT").empty() || !CurrentBackend().RemainingRobotLines(lines)) return {};
  static int counter = 0;
  auto file = SpecialFolder::Temporary()->Child("robot-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(++counter) + ".txt");
  std::ofstream out(file->NativePath(), std::ios::binary | std::ios::trunc);
  for (auto& l : lines) out << l << '\n';
  if (!out) return {};
  return {"TARVSTUB_ROBOT=" + file->NativePath()};
}

// The tests' way to act at the moment an item has been opened: TARVSTUB_STOP_AFTER_LAUNCH holds item
// names joined by "|", and the first time this process has opened an item of one of those names,
// it stops itself (SIGSTOP) until the test, or the program it opened, lets it go on. Unset, nothing
// happens.
void StopAfterLaunch(const std::string& name) {
  const std::string rules = internal::Env("TARVSTUB_STOP_AFTER_LAUNCH");
  if (rules.empty()) return;
  static std::atomic<bool> stopped{false};
  std::stringstream list(rules);
  for (std::string rule; std::getline(list, rule, '|');) {
    if (rule != name || stopped.exchange(true)) continue;
    ::raise(SIGSTOP);
    return;
  }
}

}  // namespace

// ---------------------------------------------------------------- launching
// Whether the opened item comes to the front is the desktop's decision here, so activate changes
// nothing.
LaunchedProcessPtr FolderItem::Launch([[maybe_unused]] bool activate, OpenedFor openedFor) {
  struct stat st {};
  std::string kind;
  std::vector<std::string> argv;
  // What is opened for the user outlives the installer, an archive's expansion included; what the
  // run opens for its own work ends with it.
  const internal::Lifetime lifetime =
      openedFor == OpenedFor::kTheRun ? internal::Lifetime::kHelperSession : internal::Lifetime::kOwnLife;
  if (::stat(path_.c_str(), &st) != 0) {
    kind = "missing";
  } else if (S_ISDIR(st.st_mode)) {
    std::string name = Name();
    bool app = name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
    kind = app ? "app" : "folder";
    if (app) {
      std::string macos = path_ + "/Contents/MacOS";
      for (auto& entry : SortedNames(macos)) {
        std::string candidate = macos + "/" + entry;
        struct stat cs {};
        if (::stat(candidate.c_str(), &cs) == 0 && S_ISREG(cs.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
          argv = {candidate};
          break;
        }
      }
    }
  } else {
    std::string name = Name();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0) {
      // The default opener expands an archive beside itself.
      kind = "zip";
      std::string ditto = internal::FindTool("ditto");
      auto parent = Parent();
      if (!ditto.empty() && parent) argv = {ditto, "-xk", path_, parent->NativePath()};
    } else if (S_ISREG(st.st_mode) && ::access(path_.c_str(), X_OK) == 0) {
      kind = "executable";
      argv = {path_};
    } else {
      kind = "document";
    }
  }
  nlohmann::json fields = {{"path", path_}, {"kind", kind}};
  bool opener = false;
  if ((kind == "document" || kind == "folder") && CurrentBackend().OpensDocuments()) {
    // The path is the opener's one argument, never part of a command line.
    std::string tool = host::DesktopOpener();
    if (tool.empty()) {
      fields["error"] = "no desktop opener";
    } else {
      argv = {tool, path_};
      opener = true;
      fields["opener"] = tool;
    }
  }
  LaunchedProcessPtr process;
  if (!argv.empty()) {
    std::vector<std::string> env;
    if (kind != "zip" && !opener) env = RobotForChild();
    pid_t pid = internal::Spawn(argv, lifetime, -1, env);
    if (pid > 0) {
      process = std::make_shared<ChildProcess>(pid, lifetime == internal::Lifetime::kHelperSession);
      fields["child"] = pid;
    } else {
      fields["error"] = std::strerror(errno);
    }
  }
  transcript::Emit("launch", std::move(fields));
  if (process) StopAfterLaunch(Name());
  return process;
}

}  // namespace fw
