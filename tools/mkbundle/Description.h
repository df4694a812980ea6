// A bundle description (JSON) read and checked into everything the bundle writer needs, before
// anything is written.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mkbundle {

// A description that cannot be made into a bundle: unknown or ill-typed keys, missing files.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileCopy {
  std::string name;  // relative path inside its destination folder
  std::filesystem::path source;
};

struct Plan {
  std::string name;  // the bundle's name without ".app"
  std::filesystem::path executable;

  // "Data": its fields as MacRoman text, or a file taken byte for byte, or neither (left out).
  std::optional<std::vector<std::string>> dataFields;
  std::optional<std::filesystem::path> dataFile;
  // Field 10 is still to be filled with the payload's length.
  bool encryptionLenFromPayload = false;

  // "TextData": its fields as UTF-8 text, or nothing (left out).
  std::optional<std::vector<std::string>> textFields;

  enum class Payload { kNone, kFolder, kZip } payload = Payload::kNone;
  std::filesystem::path payloadSource;
  int pieces = 0;  // 0: one "Data2"; otherwise the number of pieces

  std::vector<FileCopy> resources;
  std::vector<FileCopy> beside;
};

// Reads the description at `path`; relative paths in it are relative to its folder. The stub
// defaults to `defaultExecutable`.
Plan ReadDescription(const std::filesystem::path& path, const std::filesystem::path& defaultExecutable);

}  // namespace mkbundle
