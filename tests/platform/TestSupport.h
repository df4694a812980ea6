// Shared fixture of the framework layer's tests: a private scratch folder per test and process, with HOME,
// TMPDIR and TARVSTUB_ROOT pointing into it, and an in-process session of the layer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/platform/Platform.h"
#include "support/platform/Testing.h"
#include "tests/common/hygiene.h"

namespace platform_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : leaf)
      if (c == '/') c = '_';
    // The process's own: a whole run of the program and a run of this case alone may go on at once.
    scratch_ = fs::path(PLATFORM_TEST_SCRATCH) / (leaf + "-" + std::to_string(::getpid()));
    testkit::RemoveTree(scratch_);
    fs::create_directories(scratch_ / "home");
    fs::create_directories(scratch_ / "tmp");
    fs::create_directories(scratch_ / "root");
    env_.Set("HOME", (scratch_ / "home").string());
    env_.Set("TMPDIR", (scratch_ / "tmp").string());
    env_.Set("TARVSTUB_ROOT", (scratch_ / "root").string());
    for (const char* v : {"TARVSTUB_CLIPBOARD", "TARVSTUB_GESTALT", "TARVSTUB_TIME_SCALE",
                          "TARVSTUB_TRANSCRIPT", "TARVSTUB_ROBOT", "TARVSTUB_UI"})
      env_.Unset(v);
    session_ = std::make_unique<fw::testing::Session>();
  }
  void TearDown() override {
    session_.reset();
    // A failed case's folder stays for a look.
    if (!HasFailure()) testkit::RemoveTree(scratch_);
  }

  fw::testing::Session& Session() { return *session_; }
  void Robot(const std::vector<std::string>& lines) { session_->SetRobot(lines); }
  fs::path Scratch() const { return scratch_; }
  // What a test sets in the environment; all of it is given back when the test ends.
  testkit::ScopedEnv& Env() { return env_; }

 private:
  testkit::ScopedEnv env_;
  fs::path scratch_;
  std::unique_ptr<fw::testing::Session> session_;
};

// Runs the event loop until pred holds, at most a few seconds; answers pred's last value.
template <class Pred>
bool LoopUntil(Pred pred, double seconds = 5) {
  int64_t end = fw::Milliseconds() + int64_t(seconds * 1000 / fw::TimeScale());
  fw::Timer guard;
  guard.SetPeriod(int(seconds * 1000 / fw::TimeScale()));
  guard.SetMode(fw::Timer::Mode::Single);
  bool timedOut = false;
  guard.Action = [&] { timedOut = true; };
  fw::RunLoop([&] { return pred() || timedOut || fw::Milliseconds() > end; }, nullptr);
  return pred();
}

}  // namespace platform_test
