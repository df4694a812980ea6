// A per-test folder with its own home, temporary folder and system root, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/hygiene.h"

namespace support_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScratchTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    root_ = fs::path(SUPPORT_TEST_SCRATCH) / (name + "-" + std::to_string(::getpid()));
    testkit::RemoveTree(root_);
    for (const char* sub : {"home/Desktop", "tmp", "root/System", "root/Applications", "work"})
      fs::create_directories(root_ / sub);
    env_.Set("HOME", (root_ / "home").string());
    env_.Set("TMPDIR", (root_ / "tmp").string());
    env_.Set("TARVSTUB_ROOT", (root_ / "root").string());
  }

  void TearDown() override {
    if (!HasFailure()) testkit::RemoveTree(root_);
  }

  // A path inside the test's work folder, as a string for the library.
  std::string Work(const std::string& relative = "") const {
    return relative.empty() ? (root_ / "work").string() : (root_ / "work" / relative).string();
  }
  const fs::path& Root() const { return root_; }
  // What a test sets in the environment; all of it is given back when the test ends.
  testkit::ScopedEnv& Env() { return env_; }

 private:
  testkit::ScopedEnv env_;
  fs::path root_;
};

}  // namespace support_test
