// Shared set-up of the install engine's whole-process tests: a sandbox, a product payload, bundles
// made from configuration fields, runs with a robot on a fast clock, and the dialogs as the
// transcript described them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/testkit.h"

namespace engine_test {

using testkit::json;
namespace fs = std::filesystem;

inline const char* kInstall = "TarvStubWindow: press InstallBtn";
inline const char* kOkMsgBox = "MsgBox: ok";

using testkit::RandomBytes;

// A folder that nobody may write to for as long as the guard lives. Permission bits do not stop
// root, so root makes the folder immutable instead (and gives it back at the end).
class Unwritable {
 public:
  explicit Unwritable(fs::path path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
      immutable_ = Chattr("+i");
    } else {
      fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
  }
  ~Unwritable() {
    if (immutable_)
      Chattr("-i");
    else if (::geteuid() != 0)
      fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  // The item has been moved (by the code under test): the guard gives it back there.
  void MovedTo(fs::path path) { path_ = std::move(path); }

  // False when the folder could not be made unwritable here (root on a file system without the
  // immutable attribute): the test then has nothing to show and is skipped.
  bool Effective() const { return ::access(path_.c_str(), W_OK) != 0; }

 private:
  bool Chattr(const char* flag) const {
    const std::string cmd = std::string("chattr ") + flag + " '" + path_.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  fs::path path_;
  bool immutable_ = false;
};

// Takes the immutable and append-only marks off `folder` and every folder and file below it, so
// that what a case made undeletable can be deleted wherever a run has moved it (root only).
inline void ClearImmutable(const fs::path& folder) {
  const auto clear = [](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
      flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  };
  clear(folder);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    clear(it->path());
}

class EngineProcess : public ::testing::Test {
 protected:
  EngineProcess() { sandbox_.emplace(); }
  // Whatever a case left, kept for a look after a failure or not, can be deleted: nothing of it
  // stays immutable, wherever the run put it.
  ~EngineProcess() override { ReleaseSandbox(); }

  testkit::Sandbox& sb() { return *sandbox_; }
  const testkit::Sandbox& sb() const { return *sandbox_; }
  // A new sandbox for the next case of a table; the previous one is cleaned up.
  void FreshSandbox(const std::string& name) {
    ReleaseSandbox();
    sandbox_.emplace(name);
  }

  // The product folder the payload archive holds at its top level, with two files.
  fs::path Product(const std::string& name = "Product") {
    const fs::path folder = sb().dir / ("payload-" + std::to_string(++payloads_)) / name;
    sb().Write(folder / "readme.txt", "the product\n");
    sb().Write(folder / "bin" / "tool", "#!/bin/sh\necho tool\n", true);
    return folder;
  }

  // A bundle "Product Installer.app" with these fields; unless the description says otherwise the
  // payload is Product() and the target folder name "Product".
  testkit::Bundle Make(json fields, json extra = json::object()) {
    if (!fields.contains("fTargetFolder")) fields["fTargetFolder"] = "Product";
    json d = {{"name", "Product Installer"}, {"fields", fields}};
    if (!extra.contains("payload") && !extra.contains("payload_zip") && !extra.value("no_payload", false))
      d["payload"] = Product().string();
    extra.erase("no_payload");
    for (const auto& [k, v] : extra.items()) d[k] = v;
    return testkit::MakeBundle(sb(), d);
  }

  testkit::RunResult Run(const testkit::Bundle& b, std::vector<std::string> robot,
                         testkit::RunOptions options = {}) {
    options.robot = std::move(robot);
    // Waits of seconds (the progress bar, the deletion waits) cost milliseconds.
    if (!options.timeScale) options.timeScale = 10000;
    return testkit::RunInstaller(sb(), b.executable, options);
  }

  static json Control(const json& window, const std::string& name) {
    return testkit::RequireControl(window, name);
  }

  // The installation as it should be in a folder: the payload's files in place.
  static void ExpectInstalled(const fs::path& target) {
    EXPECT_TRUE(fs::is_regular_file(target / "readme.txt")) << target;
    EXPECT_TRUE(fs::is_regular_file(target / "bin" / "tool")) << target;
  }

  // Folder entries of the sandbox's Applications folder, without the start-up's own test file.
  std::vector<std::string> ApplicationsEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sb().applications))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string TestName() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

 private:
  void ReleaseSandbox() {
    if (sandbox_ && ::geteuid() == 0) ClearImmutable(sandbox_->dir);
    sandbox_.reset();
  }

  std::optional<testkit::Sandbox> sandbox_;
  int payloads_ = 0;
};

// A mount on a folder for as long as the guard lives (root only): a small file system of its own
// (tmpfs with a size), or a folder reached a second way (a bind mount of it).
class ScopedMount {
 public:
  static std::string Tmpfs(const char* size) { return std::string("size=") + size; }
  // A tmpfs of `options` at `at`.
  ScopedMount(fs::path at, const std::string& options) : at_(std::move(at)) {
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  // `folder` bound at `at`.
  ScopedMount(const fs::path& folder, fs::path at) : at_(std::move(at)) {
    mounted_ = ::geteuid() == 0 && ::mount(folder.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

using testkit::GoneOrZombie;
using testkit::ProcessState;

}  // namespace engine_test
