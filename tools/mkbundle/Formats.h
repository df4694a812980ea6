// The byte formats an installer bundle is written in, beyond what the support library provides:
// strict MacRoman text, the "$HTML$" form of long texts, pixel strings and pixmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mkbundle {

// "Data" holds twelve MacRoman fields, "TextData" twenty-nine UTF-8 fields.
inline constexpr char kDataSeparator[] = "$|~";
inline constexpr char kTextDataSeparator[] = "|#|";
inline constexpr size_t kDataFieldCount = 12;
inline constexpr size_t kTextDataFieldCount = 29;
inline constexpr size_t kEncryptionLenField = 10;  // 1-based, in "Data"

// A text or file that cannot be put into its format; the message says why.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 text as MacRoman bytes; a character MacRoman cannot hold is a FormatError rather than
// lost.
std::string ToMacRoman(const std::string& utf8);

// "$HTML$" followed by the text as upper-case hexadecimal UTF-16 big-endian.
std::string HtmlForm(const std::string& utf8);

// Upper-case hexadecimal RGB, six digits a pixel, with every run of one digit written c[n]
// wherever that is shorter.
std::string PixelString(const std::string& rgb);

struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::string rgb;  // three bytes a pixel, rows from the top
};
// A binary (P6) or text (P3) portable pixmap; samples are scaled to 0..255.
Image ReadPpm(const std::filesystem::path& path);

}  // namespace mkbundle
