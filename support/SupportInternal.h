// Small helpers shared by the support library's sources; not part of its API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace support_internal {

// The background-task yield for the loops of this library: the framework's, which pauses only once
// in a while, so a loop may pass it as often as it likes.
void Yield();

// Long byte loops count their work and reach Yield once per chunk rather than once per byte: the
// outcome is the same.
class ChunkYield {
 public:
  static constexpr size_t kChunk = 64 * 1024;
  // Counts `units` of work done and yields each time another chunk is complete.
  void Step(size_t units = 1);

 private:
  size_t pending_ = 0;
};

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string AsciiUpperCopy(const std::string& s);
std::string AsciiLowerCopy(const std::string& s);

// The value of one hexadecimal digit as the decoder takes it: "0".."9" and "A".."F" decode,
// any byte from "A" up counts as its value minus 55, any other byte keeps its own value.
inline int HexDigitValue(unsigned char d) {
  if (d >= '0' && d <= '9') return d - '0';
  if (d >= 'A') return d - 55;
  return d;
}

// Appends a code point to a UTF-8 text.
void AppendUtf8(std::string& out, uint32_t cp);
// Reads the code point at `i` of a UTF-8 text and advances `i`; a malformed byte answers
// 0xFFFFFFFF and advances by one.
uint32_t NextUtf8(const std::string& s, size_t& i);

// Adds the alternating pair (evenAdd, oddAdd) to each byte, modulo 256; `index` is the position of
// data[0] in the whole text, which decides which of the pair starts.
void AddAlternating(char* data, size_t length, uint64_t index, uint8_t evenAdd, uint8_t oddAdd);

}  // namespace support_internal
