// Text primitives: searches with 1-based positions, field lookup, comparisons, MacRoman, hex and
// UTF-16 hex decoding.
#include <array>
#include <climits>
#include <stdexcept>
#include <unordered_map>

#include "support/SupportInternal.h"
#include "support/ViewConst.h"

namespace support_internal {

// Only the ASCII letters a to z change; every byte from 0x80 up is copied as it is, so UTF-8
// sequences pass through intact.
std::string AsciiUpperCopy(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLowerCopy(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Encodes without checking the range: a surrogate or a value above 0x10FFFF is still written as
// bytes. For example, 0xE9 gives 0xC3 (0xC0 | 3) and then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The caller must keep `i` below s.size(), since s[i] is read before any bound check.
uint32_t NextUtf8(const std::string& s, size_t& i) {
  constexpr uint32_t kBad = 0xFFFFFFFF;
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra;
  uint32_t cp;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07;
  } else {
    ++i;
    return kBad;
  }
  // The lead byte needs `extra` continuation bytes after it, so i + extra must still index the
  // text; a sequence cut off at the end is rejected one byte at a time.
  if (i + extra >= s.size()) {
    ++i;
    return kBad;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kBad;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point for each sequence length rejects overlong forms: C0 80 decodes to 0,
  // which is below 0x80 and so answers kBad.
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kBad;
  }
  i += extra + 1;
  return cp;
}

void AddAlternating(char* data, size_t length, uint64_t index, uint8_t evenAdd, uint8_t oddAdd) {
  // When the chunk starts at an odd index, the odd offset goes first. For example, with index 3,
  // data[0] gets oddAdd and data[1] gets evenAdd.
  const uint8_t first = (index % 2 == 0) ? evenAdd : oddAdd;
  const uint8_t second = (index % 2 == 0) ? oddAdd : evenAdd;
  auto* p = reinterpret_cast<unsigned char*>(data);
  size_t i = 0;
  // Thirty-two bytes at a time; byte lanes wrap modulo 256 by themselves.
  typedef uint8_t Lanes __attribute__((vector_size(32)));
  Lanes pattern;
  for (int k = 0; k < 32; ++k) pattern[k] = (k % 2 == 0) ? first : second;
  // Each step covers 32 bytes, an even count, so the pattern's parity stays lined up for the next
  // block and for the tail loop below.
  for (; i + sizeof(Lanes) <= length; i += sizeof(Lanes)) {
    Lanes x;
    __builtin_memcpy(&x, p + i, sizeof x);
    x += pattern;
    __builtin_memcpy(p + i, &x, sizeof x);
  }
  // The local `i` gives the right parity here because `first` already accounts for the parity of
  // `index`.
  for (; i < length; ++i) p[i] = uint8_t(p[i] + ((i % 2 == 0) ? first : second));
}

}  // namespace support_internal

namespace ViewConst {

using namespace support_internal;

namespace {

// 0-based index of the first case-ignoring occurrence of find in source at or after `from`.
size_t FindNoCase(const std::string& find, const std::string& source, size_t from) {
  // A `from` beyond `last` skips the loop and answers npos; an empty `find` never matches.
  if (find.empty() || find.size() > source.size()) return std::string::npos;
  const size_t last = source.size() - find.size();
  const char first = AsciiUpper(find[0]);
  for (size_t i = from; i <= last; ++i) {
    if (AsciiUpper(source[i]) != first) continue;
    size_t k = 1;
    while (k < find.size() && AsciiUpper(source[i + k]) == AsciiUpper(find[k])) ++k;
    if (k == find.size()) return i;
  }
  return std::string::npos;
}

// Mac OS Roman, bytes 0x80 to 0xFF (0x00 to 0x7F are ASCII).
constexpr std::array<uint16_t, 128> kMacRomanHigh = {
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

const std::unordered_map<uint32_t, char>& MacRomanReverse() {
  // The map is built on the first call (a function-local static, initialized once), inverts the
  // high half of the table and is never deleted.
  static const auto* table = [] {
    auto* t = new std::unordered_map<uint32_t, char>();
    for (size_t k = 0; k < kMacRomanHigh.size(); ++k) (*t)[kMacRomanHigh[k]] = char(0x80 + k);
    return t;
  }();
  return *table;
}

// The first MacRoman byte of a text given as UTF-8; nothing when the text is empty or its first
// character has no MacRoman form.
bool FirstMacRomanByte(const std::string& utf8, char& out) {
  // ToMacRoman drops characters it cannot map, so this answers the byte of the first mappable
  // character, which need not be the first character.
  std::string mac = ToMacRoman(utf8);
  if (mac.empty()) return false;
  out = mac[0];
  return true;
}

std::string CutAtZero(std::string s) {
  size_t zero = s.find('\0');
  if (zero != std::string::npos) s.resize(zero);
  return s;
}

}  // namespace

int Pos(const std::string& find, const std::string& source) { return PosAfter(find, source, 1); }

// Positions are byte positions throughout, so both modes search alike and inBytes changes nothing.
int PosAfter(const std::string& find, const std::string& source, int start, [[maybe_unused]] bool inBytes) {
  // A start below 1 counts as 1, and one past the text answers 0. For example, Pos("b", "ABC")
  // finds index 1 and answers 2.
  if (start < 1) start = 1;
  if (size_t(start) > source.size()) return 0;
  size_t hit = FindNoCase(find, source, size_t(start - 1));
  return hit == std::string::npos ? 0 : int(hit + 1);
}

int FindField(const std::string& list, const std::string& delimiter, const std::string& key) {
  if (list.empty()) return 0;
  ChunkYield yield;
  int number = 0;
  size_t begin = 0;
  while (true) {
    ++number;
    // An empty delimiter makes the whole list a single field. For example, FindField("a,B,c", ",",
    // "b") answers 2, and an empty list answers 0 whatever the key is.
    size_t end = delimiter.empty() ? std::string::npos : list.find(delimiter, begin);
    std::string field = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (NonCaseMatch(field, key)) return number;
    yield.Step(field.size() + 1);
    if (end == std::string::npos) return 0;
    begin = end + delimiter.size();
  }
}

std::string NthField(const std::string& text, const std::string& sep, int n) {
  if (sep.empty()) return n == 1 ? text : std::string();
  size_t start = 0;
  // An n of 1 or less skips the loop and answers the first field. For example, NthField("a::b::c",
  // "::", 2) gives "b".
  for (int i = 1; i < n; ++i) {
    const size_t hit = text.find(sep, start);
    if (hit == std::string::npos) return {};
    start = hit + sep.size();
  }
  const size_t end = text.find(sep, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  if (sep.empty()) return {text};
  size_t start = 0;
  for (;;) {
    const size_t hit = text.find(sep, start);
    // Adjacent or trailing separators give empty fields: "a,,b," splits into "a", "", "b" and "".
    parts.push_back(text.substr(start, hit == std::string::npos ? std::string::npos : hit - start));
    if (hit == std::string::npos) return parts;
    start = hit + sep.size();
  }
}

// The case is ignored for ASCII letters only, and the comparison copies both texts.
bool NonCaseMatch(const std::string& a, const std::string& b) {
  return AsciiUpperCopy(a) == AsciiUpperCopy(b);
}

bool StrSame(const std::string& a, const std::string& b) { return a == b; }

std::string ToMacRoman(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto& reverse = MacRomanReverse();
  size_t i = 0;
  while (i < utf8.size()) {
    // A malformed byte comes back as 0xFFFFFFFF, which the map never holds, so it is dropped like
    // any unmappable character. A U+0000 passes through as a zero byte.
    uint32_t cp = NextUtf8(utf8, i);
    if (cp < 0x80) {
      out += char(cp);
    } else if (auto it = reverse.find(cp); it != reverse.end()) {
      out += it->second;
    }
  }
  return out;
}

std::string FromMacRoman(const std::string& bytes) {
  std::string out;
  // The reserve is only a guess, because each byte from 0x80 up becomes two or three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char b : bytes) AppendUtf8(out, b < 0x80 ? b : kMacRomanHigh[b - 0x80]);
  return out;
}

int Len(const std::string& s) {
  int n = 0;
  // This counts the bytes that are not of the form 10xxxxxx. For example, "é" (C3 A9) counts 1,
  // while each stray lead byte in malformed text counts as one.
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

std::string ReplaceCh1WithCh2(const std::string& s, const std::string& ch1, const std::string& ch2) {
  if (s.empty()) return s;
  std::string t = CutAtZero(ToMacRoman(s));
  char from = 0, to = 0;
  const bool haveFrom = FirstMacRomanByte(ch1, from);
  const bool haveTo = FirstMacRomanByte(ch2, to);
  // If either ch1 or ch2 has no MacRoman form, the text is only passed through MacRoman and cut at
  // its first zero byte.
  if (haveFrom && haveTo) {
    ChunkYield yield;
    for (char& c : t) {
      // The match ignores ASCII case. For example, ("Banana", "A", "o") gives "Bonono".
      if (AsciiUpper(c) == AsciiUpper(from)) c = to;
      yield.Step();
    }
    // A zero byte written as the replacement ends the text, as it would in a zero-terminated buffer.
    t = CutAtZero(std::move(t));
  }
  return FromMacRoman(t);
}

// The text goes through MacRoman and back: unmappable characters are lost, and everything from the
// first zero byte on is cut off.
std::string LineEndingEncoding(const std::string& s) { return FromMacRoman(CutAtZero(ToMacRoman(s))); }

std::string FillString(const std::string& ch, int count) {
  if (count <= 0) return {};
  if (ch.empty()) return std::string(size_t(count), '\0');
  size_t i = 0;
  // Only the low byte of the first code point is kept, so "é" (U+00E9) fills with the raw byte
  // 0xE9, not UTF-8. A malformed first byte is used as it is.
  uint32_t cp = NextUtf8(ch, i);
  if (cp == 0xFFFFFFFF) cp = static_cast<unsigned char>(ch[0]);
  return std::string(size_t(count), char(cp & 0xFF));
}

void MemoryBlockHexToByte(const std::string& hex, std::string& bytes, int count) {
  if (count <= 0) return;
  // The length check comes before `bytes` is touched, so a short text leaves `bytes` unchanged.
  // Bytes past `count` in a longer buffer are kept.
  if (hex.size() / 2 < size_t(count)) throw std::out_of_range("hex text shorter than the bytes asked for");
  if (bytes.size() < size_t(count)) bytes.resize(size_t(count));
  ChunkYield yield;
  for (size_t i = 0; i < size_t(count); ++i) {
    int hi = HexDigitValue(static_cast<unsigned char>(hex[2 * i]));
    int lo = HexDigitValue(static_cast<unsigned char>(hex[2 * i + 1]));
    // For example, "1F" gives 1*16 + 15 = 31. A lowercase "f" counts as 102 - 55 = 47, so "0f"
    // gives 47.
    bytes[i] = char((hi * 16 + lo) & 0xFF);
    yield.Step();
  }
}

// The code units already arrive in the order the hex text lists them: a hook that leaves the bytes
// as they are.
void MemoryBlockByteSwitchPPC([[maybe_unused]] std::string& buffer, [[maybe_unused]] int count) {}

std::string UnicodeFromHex(const std::string& s, bool isHex) {
  if (!isHex || s.empty()) return s;
  // An odd last digit belongs to no pair and is ignored.
  const int n = int(s.size() / 2);
  std::string bytes;
  MemoryBlockHexToByte(s, bytes, n);
  MemoryBlockByteSwitchPPC(bytes, n);

  // UTF-16, big-endian unless a byte-order mark says otherwise; a lone surrogate becomes U+FFFD and
  // an odd last byte is dropped.
  bool little = false;
  size_t i = 0;
  // FE FF is skipped as a big-endian mark. FF FE switches to little-endian and is skipped too.
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFE && b1 == 0xFF) {
      i = 2;
    } else if (b0 == 0xFF && b1 == 0xFE) {
      little = true;
      i = 2;
    }
  }
  // The caller must keep at + 1 below bytes.size().
  auto unit = [&](size_t at) -> uint32_t {
    auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return little ? (uint32_t(b) << 8 | a) : (uint32_t(a) << 8 | b);
  };
  std::string out;
  out.reserve(bytes.size());
  ChunkYield yield;
  // For example, "00410042" decodes to the bytes 00 41 00 42, which give "AB".
  while (i + 1 < bytes.size()) {
    uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      uint32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    // A high surrogate without a low one after it, or a stray low surrogate, becomes U+FFFD.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    yield.Step(2);
  }
  return out;
}

}  // namespace ViewConst
