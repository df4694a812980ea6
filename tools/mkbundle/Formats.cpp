#include "Formats.h"

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace mkbundle {

void Scrambler::Apply(char* data, size_t size) {
  for (size_t i = 0; i < size; ++i, ++position_) {
    const uint8_t offset = (position_ % 2 == 0) ? kEvenOffset : kOddOffset;
    data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) + offset);
  }
}

std::string Scramble(std::string text) {
  Scrambler().Apply(text.data(), text.size());
  return text;
}

namespace {

// Code points of MacRoman 0x80..0xFF.
constexpr std::array<char32_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 4;
    if (extra == 4 || i + extra >= utf8.size()) throw FormatError("text is not valid UTF-8");
    char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) throw FormatError("text is not valid UTF-8");
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string Hex(uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

std::string CodePointName(char32_t cp) {
  std::string hex;
  for (int shift = 16; shift >= 0; shift -= 8)
    if (shift < 16 || (cp >> 16)) hex += Hex(static_cast<uint8_t>(cp >> shift));
  return "U+" + hex;
}

}  // namespace

std::string ToMacRoman(const std::string& utf8) {
  std::string out;
  for (char32_t cp : CodePoints(utf8)) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    size_t k = 0;
    while (k < kMacRomanHigh.size() && kMacRomanHigh[k] != cp) ++k;
    if (cp == 0x00A4) k = 0xDB - 0x80;  // the currency sign held this place before the euro
    if (k == kMacRomanHigh.size()) throw FormatError("character " + CodePointName(cp) + " has no MacRoman form");
    out += static_cast<char>(0x80 + k);
  }
  return out;
}

std::string HtmlForm(const std::string& utf8) {
  std::string out = "$HTML$";
  auto unit = [&](char32_t u) {
    out += Hex(static_cast<uint8_t>(u >> 8));
    out += Hex(static_cast<uint8_t>(u & 0xFF));
  };
  for (char32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string PixelString(const std::string& rgb) {
  std::string hex;
  hex.reserve(rgb.size() * 2);
  for (char c : rgb) hex += Hex(static_cast<uint8_t>(c));
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    size_t j = i;
    while (j < hex.size() && hex[j] == hex[i]) ++j;
    const size_t n = j - i;
    std::string run = std::string(1, hex[i]) + "[" + std::to_string(n) + "]";
    out += run.size() < n ? run : std::string(n, hex[i]);
    i = j;
  }
  return out;
}

namespace {

class PpmReader {
 public:
  explicit PpmReader(const std::filesystem::path& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FormatError(path.string() + ": cannot read the file");
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Image Read() {
    if (bytes_.size() < 2 || bytes_[0] != 'P' || (bytes_[1] != '6' && bytes_[1] != '3'))
      Fail("not a P6 or P3 pixmap");
    const bool binary = bytes_[1] == '6';
    pos_ = 2;
    Image image;
    image.width = Number();
    image.height = Number();
    const int64_t maxval = Number();
    if (image.width <= 0 || image.height <= 0) Fail("the picture has no pixels");
    if (maxval <= 0 || maxval > 65535) Fail("the largest sample value must lie between 1 and 65535");
    if (binary) ++pos_;  // the one white-space character before the samples
    const int64_t samples = image.width * image.height * 3;
    image.rgb.reserve(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i) {
      int64_t v = binary ? BinarySample(maxval > 255) : Number();
      if (v > maxval) Fail("a sample exceeds the largest sample value");
      image.rgb += static_cast<char>((v * 255 + maxval / 2) / maxval);
    }
    return image;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) { throw FormatError(path_.string() + ": " + why); }

  void SkipSpaceAndComments() {
    while (pos_ < bytes_.size()) {
      if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(bytes_[pos_]))) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  int64_t Number() {
    SkipSpaceAndComments();
    if (pos_ >= bytes_.size() || !std::isdigit(static_cast<unsigned char>(bytes_[pos_])))
      Fail("a number is missing or the file ends early");
    int64_t v = 0;
    while (pos_ < bytes_.size() && std::isdigit(static_cast<unsigned char>(bytes_[pos_]))) {
      v = v * 10 + (bytes_[pos_++] - '0');
      if (v > (int64_t{1} << 31)) Fail("a number is too large");
    }
    return v;
  }

  int64_t BinarySample(bool twoBytes) {
    const size_t n = twoBytes ? 2 : 1;
    if (pos_ + n > bytes_.size()) Fail("the file ends early");
    int64_t v = static_cast<uint8_t>(bytes_[pos_]);
    if (twoBytes) v = (v << 8) | static_cast<uint8_t>(bytes_[pos_ + 1]);
    pos_ += n;
    return v;
  }

  std::filesystem::path path_;
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace

Image ReadPpm(const std::filesystem::path& path) { return PpmReader(path).Read(); }

}  // namespace mkbundle
