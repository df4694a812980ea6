/*
 * Turns UTF-8 text and pixmap files into the bundle's byte formats, throwing FormatError when
 * input cannot be represented. ToMacRoman converts through ViewConst and checks that the result
 * converts back unchanged. HtmlForm and PixelString write upper-case hexadecimal. PpmReader loads
 * the whole file first, then reads the header and the samples in order, with pos_ as a single
 * cursor.
 */
#include "tools/mkbundle/Formats.h"

#include "support/ViewConst.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace mkbundle {

namespace {

std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    // Counts continuation bytes from the lead byte's high bits. A stray continuation byte
    // (0x80–0xBF) or a lead of 0xF8 and above gives 4, which is rejected.
    size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 4;
    // Rejects a sequence that would run past the end of the text.
    if (extra == 4 || i + extra >= utf8.size()) throw FormatError("text is not valid UTF-8");
    // Keeps the lead byte's payload bits, e.g. 0x1F for a two-byte lead.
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
  std::string out = ViewConst::ToMacRoman(utf8);
  // A round trip that changes nothing means every character has a MacRoman form.
  if (ViewConst::FromMacRoman(out) == utf8) return out;
  // Name the first character that does not come back.
  size_t at = 0;
  for (char32_t cp : CodePoints(utf8)) {
    // This byte length is exact because CodePoints has already checked the sequence.
    const size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    const std::string one = utf8.substr(at, length);
    if (ViewConst::FromMacRoman(ViewConst::ToMacRoman(one)) != one)
      throw FormatError("character " + CodePointName(cp) + " has no MacRoman form");
    at += length;
  }
  // Reached when each character round-trips alone but the whole text does not.
  throw FormatError("the text has no MacRoman form");
}

std::string HtmlForm(const std::string& utf8) {
  std::string out = "$HTML$";
  auto unit = [&](char32_t u) {
    out += Hex(static_cast<uint8_t>(u >> 8));
    out += Hex(static_cast<uint8_t>(u & 0xFF));
  };
  for (char32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 becomes 0xF600, then D83D and DE00.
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
    // Uses c[n] only when it is strictly shorter: a run of 6 F's becomes "F[6]", but 4 F's stay
    // "FFFF".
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
    // Binary samples begin right after the single white-space byte that ends maxval, so comments
    // are not skipped here.
    if (binary) ++pos_;  // the one white-space character before the samples
    const int64_t samples = image.width * image.height * 3;
    image.rgb.reserve(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i) {
      // A maxval above 255 means each binary sample takes two big-endian bytes.
      int64_t v = binary ? BinarySample(maxval > 255) : Number();
      if (v > maxval) Fail("a sample exceeds the largest sample value");
      // Rounds to the nearest 0..255 value: with maxval 65535, a sample of 32768 becomes 128.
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
      // Caps each header number and P3 sample at 2^31.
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
