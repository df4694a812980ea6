// Processes: Shell, Launch, and whole runs of a small application with the robot and transcript.
#include "support/platform/Process.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "support/platform/Host.h"
#include "support/platform/Testing.h"
#include "tests/common/children.h"
#include "tests/platform/TestSupport.h"

namespace {

// An event without the process that wrote it, for comparing whole events.
nlohmann::json WithoutPid(nlohmann::json event) {
  event.erase("pid");
  return event;
}

namespace fs = std::filesystem;
using platform_test::PlatformTest;
using platform_test::ReadFile;
using platform_test::WriteFile;

class ProcessTest : public PlatformTest {
 protected:
  // Waits for a launched process with a bound, so a stuck child fails the test instead of hanging.
  static int WaitBounded(const fw::LaunchedProcessPtr& p) {
    for (int i = 0; i < 1000 && p->Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return p->Running() ? -999 : p->Wait();
  }
};

TEST_F(ProcessTest, ShellReportsTheExitStatusAndTheOutput) {
  struct Case {
    const char* command;
    int status;
    const char* output;
  } cases[] = {
      {"true", 0, ""},
      {"echo hello; echo world", 0, "hello\nworld\n"},
      {"exit 7", 7, ""},
      {"echo to-stderr >&2; exit 1", 1, ""},
      {"no-such-command-anywhere 2>/dev/null", 127, ""},
      {"kill -TERM $$", 128 + 15, ""},
      {"cat", 0, ""},  // standard input is empty, so nothing blocks
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    fw::Shell sh;
    sh.Execute(c.command);
    EXPECT_EQ(sh.ErrorCode(), c.status);
    EXPECT_EQ(sh.Result(), c.output);
  }
  auto events = Session().Events("shell");
  ASSERT_EQ(events.size(), std::size(cases));
  EXPECT_EQ(events[2]["command"], "exit 7");
  EXPECT_EQ(events[2]["status"], 7);
}

// What a command prints is kept up to a ceiling, and the wait ends with the command even when a
// program it left in the background goes on writing into the same pipe without end.
TEST_F(ProcessTest, ShellKeepsAtMostItsCeilingAndEndsWithTheCommand) {
  {
    fw::Shell sh;
    sh.Execute("head -c 3000000 /dev/zero | tr '\\0' a");
    EXPECT_EQ(sh.ErrorCode(), 0);
    EXPECT_EQ(sh.Result().size(), size_t(1) << 20);
    EXPECT_EQ(sh.Result().find_first_not_of('a'), std::string::npos);
  }
  // Whatever of the command outlives its guard comes to this process.
  const testkit::OrphanCatcher orphans;
  const fs::path pidFile = Scratch() / "writer.pid";
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  bool stoppedByTheTest = false;
  // Should the wait not end by itself, Quit ends the command with everything it started after a
  // while, so that the case fails instead of hanging.
  std::thread guard([&] {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return returned; })) return;
    stoppedByTheTest = true;
    fw::Quit(0);
  });
  fw::Shell sh;
  // Beside the writer, a program that leaves the pipe alone, which no closed pipe would end.
  const fs::path sleeperFile = Scratch() / "sleeper.pid";
  sh.Execute("yes & echo $! > " + fw::ShellQuote(pidFile.string()) +
             "; sleep 600 >/dev/null 2>&1 & echo $! > " + fw::ShellQuote(sleeperFile.string()) + "; exit 0");
  {
    std::lock_guard lock(m);
    returned = true;
  }
  cv.notify_all();
  guard.join();
  EXPECT_FALSE(stoppedByTheTest) << "the wait went on while the background program wrote";
  EXPECT_EQ(sh.ErrorCode(), 0);
  EXPECT_LE(sh.Result().size(), size_t(1) << 20);
  ASSERT_FALSE(ReadFile(pidFile).empty()) << "the writer never started";
  ASSERT_FALSE(ReadFile(sleeperFile).empty()) << "the background program never started";
  // What the command left running has ended with it: nothing of it is left alive.
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "a background program outlived its command";
}

// A helper that dies of a signal that writes a core ends its guard with the same status, and the
// guard, a copy of the installer's memory, writes no core of its own where the installer works.
TEST_F(ProcessTest, AHelperEndedByACoreSignalLeavesNoCoreOfTheInstaller) {
  const std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
    GTEST_SKIP() << "core files do not go to the working folder here: " << pattern;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
  if (before.rlim_max == 0) GTEST_SKIP() << "no core files may be written here";
  struct rlimit raised = before;
  raised.rlim_cur = before.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
  const fs::path installer = Scratch() / "installer", program = Scratch() / "program";
  fs::create_directories(installer);
  fs::create_directories(program);
  const fs::path working = fs::current_path();
  fs::current_path(installer);
  fw::Shell sh;
  sh.Execute("cd " + fw::ShellQuote(program.string()) + " && kill -SEGV $$");
  fs::current_path(working);
  ::setrlimit(RLIMIT_CORE, &before);
  EXPECT_EQ(sh.ErrorCode(), 128 + SIGSEGV);
  if (fs::is_empty(program)) GTEST_SKIP() << "the system wrote no core of the program itself";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(installer)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << "written where the installer works: " << testing::PrintToString(left);
}

// Quit while a command runs ends it then and there, with everything it started: it never gets to
// what it would have done next, and its status is that of a program ended by the request.
TEST_F(ProcessTest, QuitEndsTheRunningCommand) {
  const fs::path started = Scratch() / "started", finished = Scratch() / "finished";
  std::thread quitter([&] {
    for (int i = 0; i < 3000 && !fs::exists(started); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fw::Quit(0);
  });
  fw::Shell sh;
  sh.Execute("touch " + fw::ShellQuote(started.string()) + "; sleep 20; touch " +
             fw::ShellQuote(finished.string()));
  quitter.join();
  EXPECT_EQ(sh.ErrorCode(), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(finished)) << "the command went on after Quit";
  const auto events = Session().Events("shell");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].value("stopped", false)) << events[0].dump();
  EXPECT_EQ(events[0]["status"], 128 + SIGTERM);
}

// ---------------------------------------------------------------- the guard over a helper

// A file a program writes once it runs, written whole: "$1" in its shell command.
std::string Announce(const char* what) {
  return std::string(what) + " > \"$1.new\" && mv \"$1.new\" \"$1\"";
}

// What the system shows of a process that is known to be there.
using testkit::ParentOf;
std::string CommandName(pid_t pid) {
  std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Waits until a file exists or the child `until` has ended, within a bound: whether it exists.
bool AwaitFileOrEnd(const fs::path& file, pid_t until) {
  for (int i = 0; i < 3000 && !fs::exists(file); ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(until), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(file);
}

struct GuardCase {
  const char* name;
  fw::internal::Lifetime lifetime;
  bool innerKilled;  // the inner guard, the program's parent, is killed; else the outer one
};
void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name;
}

class HelperGuard : public ProcessTest, public ::testing::WithParamInterface<GuardCase> {};

// A guard is two processes, each ending what lies below it when the other is killed with SIGKILL
// (a kill by name that takes the installer and the outer guard at once, the memory killer), so that
// nothing is left holding what the run handed its helpers. Both go by a name of their own, not the
// installer's. The program is a shell whose own child must end as well: a program's death signal
// alone would leave it.
TEST_P(HelperGuard, AProgramEndsWithItsKilledGuard) {
  const GuardCase& c = GetParam();
  const testkit::OrphanCatcher orphans;
  const fs::path ready = Scratch() / "program.pid";
  const pid_t guard = fw::internal::Spawn(
      {"/bin/sh", "-c", "sleep 600 & " + Announce("echo $!") + "; wait", "sh", ready.string()}, c.lifetime);
  ASSERT_GT(guard, 0) << std::strerror(errno);
  const bool started = AwaitFileOrEnd(ready, guard);
  // The guard is this process's child, not reaped yet: the number is still its own. The inner guard
  // waits for the shell, which waits for its child: neither can have ended.
  const std::string name = CommandName(guard);
  const pid_t shell = started ? ParentOf(std::stoi(ReadFile(ready))) : 0;
  const pid_t inner = shell > 0 ? ParentOf(shell) : 0;
  const std::string innerName = inner > 0 ? CommandName(inner) : "";
  const bool innerHeld = inner > 0 && ParentOf(inner) == guard;
  // With the inner guard killed, the outer one ends what was below it and passes the kill on.
  if (c.innerKilled && innerHeld)
    ::kill(inner, SIGKILL);
  else
    testkit::SignalChild(guard, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(guard, &status, 0), guard);
  ASSERT_TRUE(started) << "the program never started";
  EXPECT_TRUE(innerHeld) << "the program did not run under both guards";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the guard ended before it was killed";
  EXPECT_EQ(name, "helper-guard");
  EXPECT_EQ(innerName, "helper-guard");
  // The program and what it started, handed to this process once the guards were gone, ended too.
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "the program outlived its killed guard";
}

INSTANTIATE_TEST_SUITE_P(
    Lifetimes, HelperGuard,
    ::testing::Values(GuardCase{"Tool", fw::internal::Lifetime::kHelper, false},
                      GuardCase{"Session", fw::internal::Lifetime::kHelperSession, false},
                      GuardCase{"ToolsInnerGuard", fw::internal::Lifetime::kHelper, true},
                      GuardCase{"SessionsInnerGuard", fw::internal::Lifetime::kHelperSession, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the system shows no /proc (an empty folder in its place), a guard cannot list what lies
// below it. Every wait for a helper still ends: a command that leaves a program running returns, and
// that program ends with the command's session; an installer killed takes its helper with it, and a
// session's helper its whole session, also when the outer guard is killed with the installer.
struct BlindCase {
  const char* name;
  fw::internal::Lifetime lifetime;
  std::string command;  // "$1": the file it writes once it runs
  bool installerKilled;
  bool guardKilled = false;  // with the installer, both held stopped until then
};
void PrintTo(const BlindCase& c, std::ostream* os) {
  *os << c.name;
}

class GuardWithoutProc : public ProcessTest, public ::testing::WithParamInterface<BlindCase> {};

TEST_P(GuardWithoutProc, EveryWaitEndsAndWhatItWaitedForWithIt) {
  const BlindCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  const testkit::OrphanCatcher orphans;
  const fs::path ready = Scratch() / "ready";
  // The installer: a child with an empty file system on /proc, in a mount namespace of its own.
  const pid_t installer = ::fork();
  if (installer == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, "size=64k") != 0)
      ::_exit(90);
    if (fw::host::SignalChildren(0) != -1) ::_exit(91);
    const pid_t helper = fw::internal::Spawn({"/bin/sh", "-c", c.command, "sh", ready.string()}, c.lifetime);
    if (helper <= 0) ::_exit(92);
    WriteFile(Scratch() / "guard.new", std::to_string(helper));
    fs::rename(Scratch() / "guard.new", Scratch() / "guard");
    const int status = c.lifetime == fw::internal::Lifetime::kHelperSession
                           ? fw::internal::AwaitSession(helper)
                           : fw::internal::Reap(helper);
    ::_exit(status == 0 ? 0 : 93);
  }
  ASSERT_GT(installer, 0);
  const bool started = AwaitFileOrEnd(ready, installer) && AwaitFileOrEnd(Scratch() / "guard", installer);
  bool guardKilled = false;
  if (c.guardKilled && started) {
    // The guard, stopped, cannot act on the installer's end before it is killed itself.
    const pid_t guard = std::stoi(ReadFile(Scratch() / "guard"));
    if (testkit::SignalOwn(guard, SIGSTOP)) {
      testkit::SignalChild(installer, SIGKILL);
      guardKilled = testkit::SignalOwn(guard, SIGKILL);
    }
  }
  if (c.installerKilled) testkit::SignalChild(installer, SIGKILL);
  // Its end, waited for within a bound.
  siginfo_t info{};
  for (int i = 0; i < 3000 && ::waitid(P_PID, id_t(installer), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                  info.si_pid != installer;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = info.si_pid == installer;
  if (!ended) testkit::SignalChild(installer, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 90) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 91) << "the installer still saw /proc";
  ASSERT_TRUE(started) << "the command never ran";
  if (c.guardKilled) {
    ASSERT_TRUE(guardKilled) << "the guard was not there to be killed";
  }
  EXPECT_TRUE(ended) << "the wait for the helper went on";
  if (c.installerKilled)
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the installer ended before it was killed";
  else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the command's status was lost: " << status;
  // What the helper ran, and what that left running, ended.
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "a program outlived the wait";
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuardWithoutProc,
    ::testing::Values(BlindCase{"ACommandThatLeavesAProgramRunning", fw::internal::Lifetime::kHelperSession,
                                "sleep 600 >/dev/null 2>&1 & " + Announce("echo $!") + "; exit 0", false},
                      BlindCase{"ACommandOfAKilledInstaller", fw::internal::Lifetime::kHelperSession,
                                "sleep 600 >/dev/null 2>&1 & " + Announce("echo $$") + "; exec sleep 600",
                                true},
                      BlindCase{"AToolOfAKilledInstaller", fw::internal::Lifetime::kHelper,
                                Announce("echo $$") + "; exec sleep 600", true},
                      BlindCase{"ACommandOfAnInstallerKilledWithItsGuard", fw::internal::Lifetime::kHelperSession,
                                "sleep 600 >/dev/null 2>&1 & " + Announce("echo $$") + "; exec sleep 600", true,
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, ShellFindsTheBuildsToolsFirst) {
  fw::Shell sh;
  sh.Execute("printf '%s' \"$PATH\"");
  std::string path = sh.Result();
  std::string exeDir = fs::path(fw::Application().ExecutableFile()->NativePath()).parent_path().string();
  EXPECT_EQ(path.rfind(exeDir + ":" + PLATFORM_TOOLS_DIR + ":", 0), 0u) << path;
}

TEST_F(ProcessTest, LaunchRunsAnExecutableAndAnApplicationBundleWithTheEnvironment) {
  fs::path marker = Scratch() / "marker";
  WriteFile(Scratch() / "tool.sh",
            "#!/bin/sh\necho \"ran $TARVSTUB_ROOT\" > '" + marker.string() + "'\nexit 3\n", true);
  auto p = fw::FolderItem::ForPath((Scratch() / "tool.sh").string())->Launch(true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitBounded(p), 3);
  EXPECT_EQ(ReadFile(marker), "ran " + (Scratch() / "root").string() + "\n");

  fs::path app = Scratch() / "Other Setup.app";
  WriteFile(app / "Contents/MacOS/Other Setup",
            "#!/bin/sh\necho \"$0 $HOME\" > '" + (Scratch() / "app-marker").string() + "'\n", true);
  WriteFile(app / "Contents/MacOS/readme.txt", "not a program");
  auto q = fw::FolderItem::ForPath(app.string())->Launch(true);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(WaitBounded(q), 0);
  EXPECT_EQ(ReadFile(Scratch() / "app-marker"),
            (app / "Contents/MacOS/Other Setup").string() + " " + (Scratch() / "home").string() + "\n");

  auto events = Session().Events("launch");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "executable");
  EXPECT_EQ(events[1]["kind"], "app");
  EXPECT_EQ(events[1]["path"], app.string());
}

TEST_F(ProcessTest, ALaunchedProgramGoesOnWithTheRobotLinesNotUsedYet) {
  Env().Set("TARVSTUB_ROBOT", (Scratch() / "original-script").string());
  Robot({"MsgBox: ok", "# the copy's part", "TarvStubWindow: press InstallBtn", "App: menu FileQuit"});
  fw::MsgBox("first instance");
  WriteFile(Scratch() / "copy.sh",
            "#!/bin/sh\ncat \"$TARVSTUB_ROBOT\" > '" + (Scratch() / "seen").string() + "'\n", true);
  auto p = fw::FolderItem::ForPath((Scratch() / "copy.sh").string())->Launch(true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitBounded(p), 0);
  EXPECT_EQ(ReadFile(Scratch() / "seen"), "TarvStubWindow: press InstallBtn\nApp: menu FileQuit\n");
  EXPECT_EQ(Session().RemainingRobotLines().size(), 2u) << "this process keeps its lines";
}

// The process's own environment, entry by entry.
std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.push_back(*e);
  return entries;
}

TEST_F(ProcessTest, AStartedProgramGetsItsVariablesAndTheProcessEnvironmentStaysAsItWas) {
  // Something else holds the private folder's usual name, so a folder with a random name is made:
  // the programs this process starts must be told which.
  WriteFile(Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid())), "squatter");
  setenv("TARVSTUB_ROBOT", (Scratch() / "original-script").c_str(), 1);
  Robot({"MsgBox: ok", "TarvStubWindow: press InstallBtn"});
  const std::vector<std::string> before = Environment();
  const std::string temporary = fw::SpecialFolder::Temporary()->NativePath();
  ASSERT_NE(temporary, (Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid()))).string());
  fw::MsgBox("first instance");
  WriteFile(Scratch() / "copy.sh", "#!/bin/sh\nenv > '" + (Scratch() / "seen").string() + "'\n", true);
  auto p = fw::FolderItem::ForPath((Scratch() / "copy.sh").string())->Launch(true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitBounded(p), 0);
  fw::Shell sh;
  sh.Execute("printf '%s' \"$TARVSTUB_PRIVATE_TMP\"");

  std::map<std::string, std::string> seen;
  std::istringstream lines(ReadFile(Scratch() / "seen"));
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  EXPECT_EQ(seen["TARVSTUB_PRIVATE_TMP"], temporary);
  EXPECT_NE(seen["TARVSTUB_ROBOT"], (Scratch() / "original-script").string()) << "the lines not used yet";
  EXPECT_EQ(ReadFile(seen["TARVSTUB_ROBOT"]), "TarvStubWindow: press InstallBtn\n");
  EXPECT_EQ(seen["HOME"], (Scratch() / "home").string());
  EXPECT_EQ(sh.Result(), temporary) << "a shell command is told too";
  std::vector<std::string> after = Environment(), changed;
  std::sort(after.begin(), after.end());
  std::vector<std::string> sortedBefore = before;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  std::set_symmetric_difference(sortedBefore.begin(), sortedBefore.end(), after.begin(), after.end(),
                                std::back_inserter(changed));
  EXPECT_TRUE(changed.empty()) << "the process's own environment is never changed: "
                               << ::testing::PrintToString(changed);
}

TEST_F(ProcessTest, LaunchOfADocumentOrAMissingItemOnlyRecordsIt) {
  // Without real windows the desktop's opener is not used, even where there is one.
  fs::path bin = Scratch() / "bin";
  WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 0\n", true);
  Env().Set("PATH", bin.string() + ":" + std::getenv("PATH"));
  WriteFile(Scratch() / "notes.html", "<html/>");
  fs::create_directories(Scratch() / "folder");
  EXPECT_EQ(fw::FolderItem::ForPath((Scratch() / "notes.html").string())->Launch(true), nullptr);
  EXPECT_EQ(fw::FolderItem::ForPath((Scratch() / "gone.app").string())->Launch(true), nullptr);
  EXPECT_EQ(fw::FolderItem::ForPath((Scratch() / "folder").string())->Launch(true), nullptr);
  auto events = Session().Events("launch");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["kind"], "document");
  EXPECT_EQ(events[1]["kind"], "missing");
  EXPECT_EQ(events[2]["kind"], "folder");
  for (auto& e : events) {
    EXPECT_FALSE(e.contains("child")) << e.dump();
    EXPECT_FALSE(e.contains("opener")) << e.dump();
  }
}

TEST_F(ProcessTest, LaunchOfAZipExpandsItBesideItselfInASeparateProcess) {
  fs::path target = Scratch() / "Applications";
  fs::path zip = target / "Product.zip";
  fs::create_directories(target);
  fs::path real = fs::path(PLATFORM_TOOLS_DIR) / "ditto";
  if (!fs::exists(real)) {
    // Stand-in ditto on the search path: records its arguments.
    fs::path bin = Scratch() / "bin";
    WriteFile(bin / "ditto",
              "#!/bin/sh\nprintf '%s|' \"$@\" > '" + (Scratch() / "args").string() + "'\nexit 5\n", true);
    Env().Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    WriteFile(zip, "PK");
    auto p = fw::FolderItem::ForPath(zip.string())->Launch(true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WaitBounded(p), 5) << "the caller sees the opener's exit status";
    EXPECT_EQ(ReadFile(Scratch() / "args"), "-xk|" + zip.string() + "|" + target.string() + "|");
    return;
  }
  fs::path content = Scratch() / "content";
  WriteFile(content / "Product/readme.txt", "hello");
  fw::Shell sh;
  sh.Execute("cd " + fw::ShellQuote(content.string()) + " && zip -qr " + fw::ShellQuote(zip.string()) +
             " Product");
  ASSERT_EQ(sh.ErrorCode(), 0);
  auto p = fw::FolderItem::ForPath(zip.string())->Launch(true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitBounded(p), 0);
  EXPECT_EQ(ReadFile(target / "Product/readme.txt"), "hello");
  EXPECT_EQ(Session().Events("launch").at(0)["kind"], "zip");
}

// ---------------------------------------------------------------- whole runs of the demo application
struct RunResult {
  int code = -1;
  std::string err;
  std::vector<nlohmann::json> events;
};

class DemoRunTest : public PlatformTest {
 protected:
  RunResult Run(const std::vector<std::string>& robot, const std::vector<std::string>& args = {}) {
    fs::path script = Scratch() / "robot.txt", transcript = Scratch() / "transcript.jsonl",
             err = Scratch() / "stderr";
    {
      std::ofstream out(script);
      for (auto& l : robot) out << l << "\n";
    }
    std::string cmd = "TARVSTUB_UI=headless TARVSTUB_ROBOT=" + fw::ShellQuote(script.string()) +
                      " TARVSTUB_TRANSCRIPT=" + fw::ShellQuote(transcript.string()) + " timeout 20 " +
                      fw::ShellQuote(PLATFORM_DEMO_APP);
    for (auto& a : args) cmd += " " + fw::ShellQuote(a);
    cmd += " 2>" + fw::ShellQuote(err.string());
    fw::Shell sh;
    sh.Execute(cmd);
    RunResult r;
    r.code = sh.ErrorCode();
    r.err = ReadFile(err);
    std::ifstream in(transcript);
    for (std::string line; std::getline(in, line);) r.events.push_back(nlohmann::json::parse(line));
    return r;
  }
  static std::vector<std::string> Names(const RunResult& r) {
    std::vector<std::string> out;
    for (auto& e : r.events) out.push_back(e["event"]);
    return out;
  }
};

TEST_F(DemoRunTest, QuitByButtonByMenuAndThroughAModalDialog) {
  struct Case {
    const char* name;
    std::vector<std::string> robot;
    int code;
  } cases[] = {
      {"button", {"DemoWindow: press QuitBtn"}, 0},
      {"menu", {"# comments and blank lines are skipped", "", "DemoWindow: menu FileQuit"}, 0},
      {"dialog ok", {"DemoWindow: key Return", "DemoDialog: type NameField Jane, press OKBtn"}, 0},
      {"dialog escape", {"DemoWindow: press AskBtn", "DemoDialog: key Escape"}, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.robot);
    EXPECT_EQ(r.code, c.code) << r.err;
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front()["event"], "app-open");
    EXPECT_EQ(WithoutPid(r.events.back()), (nlohmann::json{{"event", "exit"}, {"code", c.code}}));
  }
}

TEST_F(DemoRunTest, TheTranscriptDescribesEachWindowTheUserActsOn) {
  RunResult r = Run({"DemoWindow: press AskBtn", "DemoDialog: type NameField a, b, press OKBtn"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> expected = {"app-open", "demo-open", "window", "robot", "window",
                                       "robot",    "robot",     "hide",   "exit"};
  EXPECT_EQ(Names(r), expected);
  auto& main = r.events[2];
  EXPECT_EQ(main["class"], "DemoWindow");
  EXPECT_EQ(main["title"], "Install");
  EXPECT_EQ(main["width"], 396);
  ASSERT_EQ(main["controls"].size(), 3u);
  auto& quit = main["controls"][0];
  EXPECT_EQ(quit["name"], "QuitBtn");
  EXPECT_EQ(quit["kind"], "PushButton");
  EXPECT_EQ(quit["text"], "Quit");
  EXPECT_EQ(quit["left"], 204);
  EXPECT_EQ(quit["default"], false);
  EXPECT_EQ(main["controls"][1]["default"], true);
  EXPECT_EQ(r.events[3]["action"], "press AskBtn");
  EXPECT_EQ(r.events[4]["class"], "DemoDialog");
  EXPECT_EQ(r.events[5]["action"], "type NameField a, b");
}

TEST_F(DemoRunTest, AWindowWithoutAnAnswerEndsTheRunWithCodeThreeAndSaysWhichWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> robot;
    std::vector<std::string> args;
    std::vector<std::string> inMessage;
  } cases[] = {
      {"no answer", {}, {}, {"DemoWindow", "\"Install\"", "QuitBtn \"Quit\"", "AskBtn \"Ask\""}},
      {"class mismatch", {"YesNoDialog: press YesBtn"}, {}, {"robot line 1", "YesNoDialog", "DemoWindow"}},
      {"nothing shown", {}, {"--no-window"}, {"the application with no window shown"}},
      {"unknown control", {"DemoWindow: press NoSuchBtn"}, {}, {"no control NoSuchBtn"}},
      {"bad script", {"DemoWindow press QuitBtn"}, {}, {"robot line 1"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.robot, c.args);
    EXPECT_EQ(r.code, 3);
    for (auto& part : c.inMessage) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
    ASSERT_GE(r.events.size(), 1u);
    EXPECT_EQ(WithoutPid(r.events.back()), (nlohmann::json{{"event", "exit"}, {"code", 3}}));
    bool sawError = false;
    for (auto& e : r.events) sawError |= e["event"] == "robot-error";
    EXPECT_TRUE(sawError);
  }
}

TEST_F(DemoRunTest, AnApplicationWithNothingShownAsksTheRobotAsApp) {
  RunResult r = Run({"App: menu FileQuit"}, {"--no-window"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r), (std::vector<std::string>{"app-open", "robot", "exit"}));
  EXPECT_EQ(r.events[1]["window"], "App");
}

}  // namespace
