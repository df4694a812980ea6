// A per-test folder with its own home, temporary folder and system root, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    RemoveAll(root_);
    for (const char* sub : {"home/Desktop", "tmp", "root/System", "root/Applications", "work"})
      fs::create_directories(root_ / sub);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("TARVSTUB_ROOT", (root_ / "root").c_str(), 1);
  }

  void TearDown() override {
    if (!HasFailure()) RemoveAll(root_);
  }

  // A path inside the test's work folder, as a string for the library.
  std::string Work(const std::string& relative = "") const {
    return relative.empty() ? (root_ / "work").string() : (root_ / "work" / relative).string();
  }
  const fs::path& Root() const { return root_; }

 private:
  static void RemoveAll(const fs::path& p) {
    std::error_code ec;
    // Tests take permissions away; give them back so that the folder can go.
    for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(p, ec);
  }

  fs::path root_;
};

}  // namespace support_test
