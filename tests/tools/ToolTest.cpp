/*
 * Gives each test a scratch folder, writes and reads files there byte for byte, and compares
 * folders through snapshots that record kind, mode and contents. Run forks the program, sends its
 * stdout, stderr, HOME and TMPDIR into that folder and polls it against a deadline. Scramble and
 * Unscramble shift bytes so the bundle records can be built and read back. SetUp must run before
 * Run or any helper given a path under dir.
 */
#include "tests/tools/ToolTest.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace tooltest {

// Paths to ditto and the bundle tool, fixed when the tests are built.
const char* const kDitto = TOOLS_TEST_DITTO;
const char* const kMkbundle = TOOLS_TEST_MKBUNDLE;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The failure is non-fatal: a missing file still yields an empty string, so the test can go on
  // and report more.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // Parent folders are made first, so a nested path can be written in one call. An existing file
  // is truncated.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // In a void helper, ASSERT only returns from this function; the calling test goes on but is
  // marked failed.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void WriteExecutable(const fs::path& path, const std::string& text) {
  WriteBytes(path, text);
  // The resulting mode is 0755.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> items;
  // The iterator lists the root's contents but not the root itself, so keys are paths relative to
  // root. It throws if root does not exist.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string rel = p.lexically_relative(root).string();
    // symlink_status describes the link itself, so a link is recorded by its target text and never
    // followed.
    const auto st = fs::symlink_status(p);
    char mode[8];
    // Only the permission bits are kept, printed in octal such as 755 or 600. At most four digits
    // plus the terminator fit the buffer.
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.permissions() & fs::perms::mask));
    if (fs::is_symlink(st)) items[rel] = "link -> " + fs::read_symlink(p).string();
    else if (fs::is_directory(st)) items[rel] = std::string("dir ") + mode;
    else items[rel] = std::string("file ") + mode + " " + ReadBytes(p);
  }
  return items;
}

// The tree holds an executable, quotes and non-ASCII letters in names, NUL and 0xff in data, an
// empty folder, a relative symlink and a 0600 file. A zip round trip must bring each of these back
// for Snapshot to match.
void MakeProductTree(const fs::path& root) {
  WriteExecutable(root / "Contents/MacOS/run tool", "#!/bin/sh\necho run\n");
  WriteBytes(root / "Contents/Resources/it's \"quoted\".txt", "quotes\n");
  WriteBytes(root / "Contents/Resources/Ünïcödé name.txt", "unicode\n");
  WriteBytes(root / "Read Me.txt", std::string("binary\0\xff\x01 data", 15));
  fs::create_directories(root / "Empty Folder");
  fs::create_symlink("Contents/MacOS", root / "Current");
  fs::permissions(root / "Read Me.txt", fs::perms::owner_read | fs::perms::owner_write);
}

std::string Unscramble(const std::string& bytes) {
  std::string out = bytes;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) - (i % 2 == 0 ? 0x6D : 0xB3));
  return out;
}

std::string Scramble(const std::string& bytes) {
  std::string out = bytes;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) + (i % 2 == 0 ? 0x6D : 0xB3));
  return out;
}

std::vector<std::string> SplitFields(const std::string& text, const std::string& separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  // With separator "$|~", "a$|~$|~b" gives a, empty, b. Text with no separator, even empty text,
  // gives one field.
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    fields.push_back(text.substr(start, at - start));
  fields.push_back(text.substr(start));
  return fields;
}

void ToolTest::SetUp() {
  fs::create_directories(TOOLS_TEST_SCRATCH);
  std::string pattern = (fs::path(TOOLS_TEST_SCRATCH) / "t.XXXXXX").string();
  // mkdtemp fills in the X's in place and creates the folder, so each test gets a fresh directory.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  // Run points HOME and TMPDIR at these folders, so the tool's own writes stay inside the scratch
  // folder.
  fs::create_directories(dir / ".home");
  fs::create_directories(dir / ".tmp");
}

void ToolTest::TearDown() {
  std::error_code ec;
  // The error_code overload keeps cleanup from throwing.
  fs::remove_all(dir, ec);
}

Result ToolTest::Run(const std::vector<std::string>& argv, const fs::path& cwd, int timeoutSeconds) {
  // Each run gets its own .outN and .errN files, so output from earlier runs in the same test
  // never mixes in.
  const int n = ++runs_;
  const fs::path outPath = dir / (".out" + std::to_string(n)), errPath = dir / (".err" + std::to_string(n));
  const std::string home = (dir / ".home").string(), tmp = (dir / ".tmp").string();
  std::vector<char*> args;
  // The pointers stay valid because argv outlives the child's exec.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Setup failure exits with 126 and a failed execvp with 127, so the parent sees them as
    // ordinary exit statuses.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    // execvp searches PATH, which lets a plain name such as python3 be found.
    execvp(args[0], args.data());
    _exit(127);
  }
  Result result;
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    // Polling with WNOHANG every 5 ms lets the loop enforce the deadline.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // On timeout the child is killed and reaped, then status is set to -1 so it is not read as
      // an exit code.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << argv[0] << " did not end within " << timeoutSeconds << " s";
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only a normal exit sets status; a child ended by a signal or the timeout leaves result.status
  // at its default.
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // Output is read from files after the child ends, so nothing can block on a full pipe.
  result.out = ReadBytes(outPath);
  result.err = ReadBytes(errPath);
  return result;
}

void ToolTest::PythonZips(const nlohmann::json& archives) {
  const fs::path spec = dir / ".zips.json";
  WriteBytes(spec, archives.dump());
  // The archive spec reaches zipmaker.py as a JSON file, and a failing script stops this helper
  // before the spec is removed.
  Result r = Run({"python3", fs::path(TOOLS_TEST_DATA) / "zipmaker.py", spec.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  fs::remove(spec);
}

}  // namespace tooltest
