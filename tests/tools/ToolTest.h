// Shared fixture for the tool tests: a private scratch folder per test, bounded runs of the tools
// and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status; -1 when the program did not end normally or in time
  std::string out;
  std::string err;
};

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);
// Writes a file with mode 755.
void WriteExecutable(const fs::path& path, const std::string& text);

// What a folder holds, by relative path: "dir 755", "file 644 <content>", "link -> target".
std::map<std::string, std::string> Snapshot(const fs::path& root);

// A small product folder: nested folders, an empty one, an executable, a symbolic link, and names
// with spaces, quotes and non-ASCII letters.
void MakeProductTree(const fs::path& root);

// Restores the scrambled form (the inverse of the bundle scramble, written here on its own).
std::string Unscramble(const std::string& bytes);
std::string Scramble(const std::string& bytes);
std::vector<std::string> SplitFields(const std::string& text, const std::string& separator);

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a program with HOME and TMPDIR inside the scratch folder; a run that outlives the
  // bound is killed and fails the test.
  Result Run(const std::vector<std::string>& argv, const fs::path& cwd = {}, int timeoutSeconds = 60);

  // Zips made by Python's zipfile: archive path -> list of entries {"name", "data", "mode"
  // (st_mode, optional), "store" (optional)}.
  void PythonZips(const nlohmann::json& archives);
  void PythonZip(const std::string& entriesJson, const fs::path& zip) {
    PythonZips({{zip.string(), nlohmann::json::parse(entriesJson)}});
  }

  fs::path dir;

 private:
  int runs_ = 0;
};

extern const char* const kDitto;
extern const char* const kMkbundle;

}  // namespace tooltest
