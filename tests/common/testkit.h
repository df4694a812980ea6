// Whole-process tests of the installer: a sandbox per test (stand-in root, home and temporary folder,
// all under the build folder), bundles made by the bundle tool, runs of the real executable as a child
// process with a controlled environment and a time limit, and the transcript of each run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/hygiene.h"

namespace testkit {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The installer, the bundle tool and ditto as built.
fs::path InstallerPath();
fs::path MkbundlePath();
fs::path DittoPath();

// A folder for one test: root/ (with Applications/ and System/), home/, tmp/ and a clipboard file.
// Removed at the end unless the test failed or TESTKIT_KEEP is set (then kept for a look, and its
// path is printed).
class Sandbox {
 public:
  // name: a readable part of the folder's name; default: the running test's name.
  explicit Sandbox(const std::string& name = "");
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path dir;           // the sandbox itself
  fs::path root;          // TARVSTUB_ROOT
  fs::path applications;  // root/Applications
  fs::path home;          // HOME
  fs::path tmp;           // TMPDIR
  fs::path clipboard;     // TARVSTUB_CLIPBOARD

  // The framework's temporary folder under tmp ($TMPDIR/tarvstub-<uid>); created when asked to.
  fs::path TemporaryFolder(bool create = false) const;
  // Writes a file below dir (or at an absolute path), making its folders; answers its path.
  fs::path Write(const fs::path& path, const std::string& content, bool executable = false) const;
  std::string Read(const fs::path& path) const;
  // A unique name for a file of this sandbox ("robot" -> dir/robot-3.txt).
  fs::path NewFile(const std::string& stem, const std::string& ext);

 private:
  int counter_ = 0;
};

// A bundle made by the bundle tool.
struct Bundle {
  fs::path app;         // .../<name>.app
  fs::path executable;  // the installer inside Contents/MacOS
  fs::path resources;   // Contents/Resources
  fs::path folder;      // the folder that holds the bundle
};

// Runs the bundle tool on `description` (written to a file of the sandbox) with --out `out` (default:
// sandbox.dir/"bundles"). A failure of the tool fails the test (and answers an empty Bundle).
Bundle MakeBundle(Sandbox& sandbox, const json& description, const fs::path& out = {});

// Incompressible bytes (a seeded generator: the same seed gives the same bytes), so that an archive
// is as large as its content.
std::string RandomBytes(size_t n, unsigned seed);

// A small ".app" bundle whose executable is the given /bin/sh script (for programs the installer
// starts): <folder>/<name>.app/Contents/MacOS/<name>, with an Info.plist naming it.
fs::path MakeScriptApp(const fs::path& folder, const std::string& name, const std::string& script);

struct RunOptions {
  std::vector<std::string> robot;           // robot script lines
  std::optional<std::string> gestalt;       // TARVSTUB_GESTALT
  std::optional<double> timeScale;          // TARVSTUB_TIME_SCALE
  std::string ui = "headless";              // TARVSTUB_UI
  std::map<std::string, std::string> env;   // further variables (override the above)
  std::vector<std::string> args;            // command-line arguments after the program
  int timeoutSeconds = 60;                  // then the process group is killed and the test fails
  bool killStrays = true;                   // end what is left of the process group after the exit
  fs::path transcript;                      // where the transcript goes (empty: a new file of the sandbox)
  // Also wait, within the same time limit, for the programs the installer started that outlive it
  // in a session of their own (the copy a split setup starts); their exit codes are then in
  // RunResult::laterExitCodes. On time-out they are killed and the test fails.
  bool waitForDescendants = false;
  // Set from another thread once the test has given up on the run (what drove it failed): the
  // process group is ended at once instead of at the time-out.
  const std::atomic<bool>* abandon = nullptr;
  // Resource limits of the child alone (setrlimit: resource -> value). With RLIMIT_FSIZE the child
  // also ignores SIGXFSZ, so that a write past the limit fails as on a full disc.
  std::map<int, uint64_t> limits;
};

struct RunResult {
  int exitCode = -1;  // -1 when killed or not started
  bool timedOut = false;
  // With waitForDescendants: the exit codes of those that outlived the program, in order of their end.
  std::vector<int> laterExitCodes;
  std::string out, err;
  std::vector<json> events;

  std::vector<json> All(const std::string& event) const;
  const json* First(const std::string& event, const std::function<bool(const json&)>& match = {}) const;
  const json* Last(const std::string& event, const std::function<bool(const json&)>& match = {}) const;
  // The texts of the message boxes, in order.
  std::vector<std::string> Messages() const;
  // The last description of a window of this class; nullptr when none was written.
  const json* LastWindow(const std::string& className) const;
  // Index of the first event that matches, or -1.
  int IndexOf(const std::string& event, const std::function<bool(const json&)>& match = {}) const;
  // Everything, for a failure message.
  std::string Describe() const;
};

// A control of a window description by name (and index for a control array); nullptr when absent.
const json* ControlOf(const json& window, const std::string& name, int index = -1);
// The same, failing the test (and answering an empty object) when the control is absent.
json RequireControl(const json& window, const std::string& name);

// Runs a program with the sandbox's environment: TARVSTUB_UI, TARVSTUB_ROBOT, TARVSTUB_TRANSCRIPT,
// TARVSTUB_ROOT, HOME, TMPDIR, TARVSTUB_CLIPBOARD, TARVSTUB_GESTALT, TARVSTUB_TIME_SCALE and PATH;
// nothing else of the test's own environment reaches it.
RunResult RunInstaller(Sandbox& sandbox, const fs::path& program, const RunOptions& options = {});

// The time limit of the tools a test runs to set itself up (the bundle tool, ditto, rm): it only
// ends a hang, so it leaves room for a machine busy with other builds and tests many times over.
inline constexpr int kSetUpToolLimitSeconds = 10 * 60;

// Runs any command (no transcript, no robot) with the same environment, within the given limit.
RunResult RunCommand(Sandbox& sandbox, const std::vector<std::string>& argv,
                     int timeoutSeconds = kSetUpToolLimitSeconds);

}  // namespace testkit
