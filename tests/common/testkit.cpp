/*
 * Gives each test a scratch folder tree, runs programs in it as child processes, and turns what
 * they leave behind into a result the test can query. Sandbox builds the folders and hands out
 * numbered file names. RunInstaller and RunCommand build a fixed environment with ChildEnvironment
 * and pass it to RunChild. RunChild forks, sends output to files, waits against a deadline, kills
 * the process group and reads the output back. RunInstaller also parses the JSON-lines transcript
 * into events, which the RunResult queries search by "event" name. MakeBundle runs the bundle tool
 * through RunCommand, so it uses the same sandbox and environment.
 */
#include "tests/common/testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/common/children.h"

extern char** environ;

namespace testkit {

// The bytes depend only on n and seed. Only whole 8-byte words are filled: for n = 10 the loop
// writes bytes 0 to 7, and bytes 8 and 9 keep their '\0'.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = g();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

fs::path InstallerPath() { return TESTKIT_INSTALLER; }
fs::path MkbundlePath() { return TESTKIT_MKBUNDLE; }
fs::path DittoPath() { return TESTKIT_DITTO; }

namespace {

// Any character other than a letter, digit, '-' or '_' becomes '_', and the result is cut to 80
// characters. For example, "Suite.Case/1" becomes "Suite_Case_1".
std::string Sanitize(std::string s) {
  for (char& c : s) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  }
  return s.substr(0, 80);
}

// Gives "Suite.Name" of the running gtest test, or "test" when no test is running.
std::string DefaultName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "test";
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment of every child: only what the tests control, plus the command search path.
std::vector<std::string> ChildEnvironment(const Sandbox& sb, const std::map<std::string, std::string>& extra) {
  // Only PATH comes from the test process's environment. Everything else points into the sandbox,
  // so a child never sees the real home or temporary folder.
  std::map<std::string, std::string> env;
  const char* path = getenv("PATH");
  env["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  env["HOME"] = sb.home.string();
  env["TMPDIR"] = sb.tmp.string();
  env["TARVSTUB_ROOT"] = sb.root.string();
  env["TARVSTUB_CLIPBOARD"] = sb.clipboard.string();
  env["TARVSTUB_UI"] = "headless";
  // These are applied after the defaults, so a caller can override them; RunInstaller uses this to
  // replace "headless" with its own ui.
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  // The map yields the entries sorted by name, already in the "NAME=value" form that execve takes.
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// exitCode stays -1 unless the child exited normally within the deadline. laterExitCodes holds the
// codes of descendants reaped after the child, in the order they were reaped.
struct ChildResult {
  int exitCode = -1;
  bool timedOut = false;
  std::string out, err;
  std::vector<int> laterExitCodes;
};

// A process ended by a signal has no exit code and gives -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// While it lives, orphans among this process's descendants come to it instead of to init, so that a run
// can wait for them; afterwards this process is what it was, and the orphans of later runs (programs
// they open in a session of their own) go to init again, where their parent is not the test.
class SubreaperScope {
 public:
  // When the process was already a subreaper, restore_ stays false, so the destructor leaves it as
  // one.
  explicit SubreaperScope(bool wanted) {
    if (!wanted) return;
    int previous = 0;
    if (prctl(PR_GET_CHILD_SUBREAPER, &previous) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
      ADD_FAILURE() << "cannot become a subreaper";
      return;
    }
    restore_ = previous == 0;
  }
  ~SubreaperScope() {
    if (restore_) prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  SubreaperScope(const SubreaperScope&) = delete;
  SubreaperScope& operator=(const SubreaperScope&) = delete;

 private:
  bool restore_ = false;
};

// The subreaper scope is set up first, so descendants orphaned during the run come back here.
// Output goes to sandbox files, which are read once only after the child has been reaped.
ChildResult RunChild(Sandbox& sb, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeoutSeconds, bool killStrays, bool waitForDescendants = false,
                     const std::atomic<bool>* abandon = nullptr,
                     const std::map<int, uint64_t>& limits = {}) {
  ChildResult r;
  const SubreaperScope subreaper(waitForDescendants);
  const fs::path outPath = sb.NewFile("stdout", "txt");
  const fs::path errPath = sb.NewFile("stderr", "txt");

  // The vectors are built before fork, so the child only redirects and execs. The pointers stay
  // valid because argv and env outlive the call.
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return r;
  }
  if (pid == 0) {
    // Its own process group, so that whatever it starts can be ended with it.
    setpgid(0, 0);
    // Exit code 126 means the child could not be set up and 127 means execve failed. Both reach
    // the test as an ordinary exitCode.
    if (chdir(sb.dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [resource, value] : limits) {
      // The soft and hard limits are both set to the value. With SIGXFSZ ignored, a write past
      // RLIMIT_FSIZE fails with EFBIG instead of killing the program.
      const rlimit limit{rlim_t(value), rlim_t(value)};
      if (setrlimit(resource, &limit) != 0) _exit(126);
      if (resource == RLIMIT_FSIZE) signal(SIGXFSZ, SIG_IGN);
    }
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // The parent also sets the group, so the group exists before the parent can first signal -pid,
  // whichever of the two runs first.
  setpgid(pid, pid);

  // The same deadline bounds both the wait for the child and the wait for its descendants.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The child's group is signalled only while the child is not reaped: until then its number is
  // the group's, and no other group can take it.
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so info.si_pid stays 0 while it runs and becomes
    // pid once it has ended.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      ADD_FAILURE() << "waitid failed";
      return r;
    }
    if (info.si_pid == pid) {
      // When killStrays is set, whatever the child started in its group dies with it once the
      // child has ended.
      if (killStrays) kill(-pid, SIGKILL);
      break;
    }
    // An abandoned run is killed without timedOut being set. Its status is then a signal, so
    // exitCode stays -1.
    if (abandon && *abandon) {
      kill(-pid, SIGKILL);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int status = 0;
  // This is the real reap, retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // waitpid(-1) also reaps orphans adopted through the subreaper scope. It returns 0 while some
  // are still running and fails once none are left. The loop is skipped after a timeout.
  while (waitForDescendants && !r.timedOut) {
    int later = 0;
    const pid_t done = waitpid(-1, &later, WNOHANG);
    if (done > 0) {
      r.laterExitCodes.push_back(ExitCodeOf(later));
      continue;
    }
    if (done < 0) break;  // none left
    if (std::chrono::steady_clock::now() >= deadline) {
      // Children not reaped yet: theirs are the numbers read.
      for (pid_t stray : Children()) kill(stray, SIGKILL);
      while (waitpid(-1, &later, 0) > 0) {
      }
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // For example, a child killed at the deadline keeps exitCode -1 even if it had set a status.
  if (!r.timedOut && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  if (r.timedOut) {
    ADD_FAILURE() << argv[0] << " did not end within " << timeoutSeconds << " s and was killed\nstderr:\n"
                  << r.err;
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------- Sandbox

Sandbox::Sandbox(const std::string& name) {
  // The process id together with this counter keeps names unique across parallel test processes
  // and across sandboxes in one process, for example "Suite_Case-4242-0".
  static std::atomic<int> serial{0};
  const std::string base = Sanitize(name.empty() ? DefaultName() : name) + "-" + std::to_string(getpid()) + "-" +
                           std::to_string(serial++);
  dir = fs::path(TESTKIT_SCRATCH) / base;
  // Clears anything left in a folder with the same name before the tree is rebuilt.
  fs::remove_all(dir);
  root = dir / "root";
  applications = root / "Applications";
  home = dir / "home";
  tmp = dir / "tmp";
  clipboard = dir / "clipboard.txt";
  for (const fs::path& p : {applications, root / "System", home, home / "Desktop", tmp}) fs::create_directories(p);
}

Sandbox::~Sandbox() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The folder is kept when the current test has failed or when TESTKIT_KEEP is set to any value;
  // otherwise it is removed.
  const bool failed = info && info->result() && info->result()->Failed();
  if (failed || getenv("TESTKIT_KEEP")) {
    std::fprintf(stderr, "sandbox kept: %s\n", dir.c_str());
    return;
  }
  // A test may have taken write permission away somewhere.
  RemoveTree(dir);
}

fs::path Sandbox::TemporaryFolder(bool create) const {
  // The folder is named per user id. When it is created, its permissions are replaced with
  // owner-only 0700.
  const fs::path p = tmp / ("tarvstub-" + std::to_string(getuid()));
  if (create) {
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
  }
  return p;
}

fs::path Sandbox::Write(const fs::path& path, const std::string& content, bool executable) const {
  // A relative path is taken under dir, not under the working directory.
  const fs::path p = path.is_absolute() ? path : dir / path;
  fs::create_directories(p.parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // The execute bits are added, and the existing read and write bits stay.
  if (executable) fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  return p;
}

std::string Sandbox::Read(const fs::path& path) const { return ReadFile(path.is_absolute() ? path : dir / path); }

fs::path Sandbox::NewFile(const std::string& stem, const std::string& ext) {
  // Pre-increment numbers the first file 1, for example "stdout-1.txt". The count is per sandbox,
  // so names never repeat within one.
  return dir / (stem + "-" + std::to_string(++counter_) + "." + ext);
}

// ---------------------------------------------------------------- bundles

Bundle MakeBundle(Sandbox& sandbox, const json& description, const fs::path& out) {
  // On a tool failure an empty Bundle is returned. Otherwise the app path comes from the
  // description's "name", defaulting to "Product Installer".
  Bundle b;
  const fs::path descPath = sandbox.NewFile("bundle", "json");
  sandbox.Write(descPath, description.dump(2));
  b.folder = out.empty() ? sandbox.dir / "bundles" : out;
  fs::create_directories(b.folder);
  RunResult r = RunCommand(sandbox, {MkbundlePath().string(), descPath.string(), "--out", b.folder.string()});
  if (r.exitCode != 0) {
    ADD_FAILURE() << "the bundle tool failed (" << r.exitCode << "):\n" << r.err << r.out;
    return {};
  }
  b.app = b.folder / (description.value("name", std::string("Product Installer")) + ".app");
  b.resources = b.app / "Contents" / "Resources";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(b.app / "Contents" / "MacOS", ec)) {
    // When Contents/MacOS holds several regular files, the last one in directory order is kept.
    if (e.is_regular_file()) b.executable = e.path();
  }
  if (b.executable.empty()) ADD_FAILURE() << "no executable in " << b.app;
  return b;
}

// Writes a shell script as the bundle's executable with mode 0755. Info.plist names it as
// CFBundleExecutable.
fs::path MakeScriptApp(const fs::path& folder, const std::string& name, const std::string& script) {
  const fs::path app = folder / (name + ".app");
  const fs::path exe = app / "Contents" / "MacOS" / name;
  fs::create_directories(exe.parent_path());
  {
    std::ofstream out(exe, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << script;
  }
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::ofstream plist(app / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc);
  plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>\n";
  return app;
}

// ---------------------------------------------------------------- runs

RunResult RunInstaller(Sandbox& sandbox, const fs::path& program, const RunOptions& options) {
  std::map<std::string, std::string> env;
  const fs::path robot = sandbox.NewFile("robot", "txt");
  std::string script;
  // Each robot line ends with a newline, so an empty list gives an empty script file.
  for (const std::string& line : options.robot) script += line + "\n";
  sandbox.Write(robot, script);
  const fs::path transcript =
      options.transcript.empty() ? sandbox.NewFile("transcript", "jsonl") : options.transcript;
  env["TARVSTUB_UI"] = options.ui;
  env["TARVSTUB_ROBOT"] = robot.string();
  env["TARVSTUB_TRANSCRIPT"] = transcript.string();
  if (options.gestalt) env["TARVSTUB_GESTALT"] = *options.gestalt;
  if (options.timeScale) {
    std::ostringstream s;
    s << *options.timeScale;
    env["TARVSTUB_TIME_SCALE"] = s.str();
  }
  for (const auto& [k, v] : options.env) env[k] = v;

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  ChildResult c = RunChild(sandbox, argv, ChildEnvironment(sandbox, env), options.timeoutSeconds,
                           options.killStrays, options.waitForDescendants, options.abandon, options.limits);

  RunResult r;
  r.exitCode = c.exitCode;
  r.timedOut = c.timedOut;
  r.laterExitCodes = std::move(c.laterExitCodes);
  r.out = std::move(c.out);
  r.err = std::move(c.err);
  std::istringstream lines(ReadFile(transcript));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // With exceptions off, a line that does not parse gives a discarded value. It is reported, and
    // the other lines are still kept.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) {
      ADD_FAILURE() << "transcript line is not JSON: " << line;
      continue;
    }
    r.events.push_back(std::move(j));
  }
  return r;
}

RunResult RunCommand(Sandbox& sandbox, const std::vector<std::string>& argv, int timeoutSeconds) {
  // Strays are always killed here, and descendants are not waited for.
  ChildResult c = RunChild(sandbox, argv, ChildEnvironment(sandbox, {}), timeoutSeconds, true);
  RunResult r;
  r.exitCode = c.exitCode;
  r.timedOut = c.timedOut;
  r.out = std::move(c.out);
  r.err = std::move(c.err);
  return r;
}

// ---------------------------------------------------------------- transcript queries

namespace {
// Non-objects and events without an "event" field never match, because the missing field reads as
// "".
bool IsEvent(const json& e, const std::string& name) { return e.is_object() && e.value("event", "") == name; }
}  // namespace

std::vector<json> RunResult::All(const std::string& event) const {
  std::vector<json> out;
  for (const json& e : events) {
    if (IsEvent(e, event)) out.push_back(e);
  }
  return out;
}

// An empty match function accepts every event with that name. The result is -1 when none matches.
int RunResult::IndexOf(const std::string& event, const std::function<bool(const json&)>& match) const {
  for (size_t i = 0; i < events.size(); ++i) {
    if (IsEvent(events[i], event) && (!match || match(events[i]))) return static_cast<int>(i);
  }
  return -1;
}

const json* RunResult::First(const std::string& event, const std::function<bool(const json&)>& match) const {
  const int i = IndexOf(event, match);
  return i < 0 ? nullptr : &events[i];
}

const json* RunResult::Last(const std::string& event, const std::function<bool(const json&)>& match) const {
  // Writing "i-- > 0" visits size-1 down to 0 without an unsigned wrap, and visits nothing when
  // events is empty.
  for (size_t i = events.size(); i-- > 0;) {
    if (IsEvent(events[i], event) && (!match || match(events[i]))) return &events[i];
  }
  return nullptr;
}

std::vector<std::string> RunResult::Messages() const {
  std::vector<std::string> out;
  for (const json& e : events) {
    // A msgbox without "text" adds "", so the count still matches the number of boxes.
    if (IsEvent(e, "msgbox")) out.push_back(e.value("text", ""));
  }
  return out;
}

const json* RunResult::LastWindow(const std::string& className) const {
  return Last("window", [&](const json& e) { return e.value("class", "") == className; });
}

std::string RunResult::Describe() const {
  std::ostringstream s;
  s << "exit " << exitCode << (timedOut ? " (timed out)" : "") << "\nstderr:\n" << err << "\ntranscript:\n";
  for (const json& e : events) s << e.dump() << "\n";
  return s.str();
}

// A negative index matches any control with that name. A control without "index" reads as -1, so
// it matches only then. The pointer lives as long as window does.
const json* ControlOf(const json& window, const std::string& name, int index) {
  if (!window.contains("controls")) return nullptr;
  for (const json& c : window["controls"]) {
    if (c.value("name", "") == name && (index < 0 || c.value("index", -1) == index)) return &c;
  }
  return nullptr;
}

json RequireControl(const json& window, const std::string& name) {
  const json* c = ControlOf(window, name);
  if (!c) {
    // On a miss the failure is recorded and an empty object is returned, so the test can go on.
    ADD_FAILURE() << "no control " << name << " in " << window.dump();
    return json::object();
  }
  return *c;
}

}  // namespace testkit
