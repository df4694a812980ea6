// Text primitives: searches, fields, comparisons, MacRoman, hex and UTF-16 hex.
#include <gtest/gtest.h>

#include "support/ViewConst.h"

using namespace ViewConst;

namespace {

struct PosCase {
  std::string find, source;
  int start;  // 0: Pos; otherwise PosAfter from this start
  int expected;
};
std::ostream& operator<<(std::ostream& o, const PosCase& c) { return o << c.find << " in " << c.source << " from " << c.start; }

class PosSearch : public testing::TestWithParam<PosCase> {};

// The answer is a 1-based byte position, or 0 when there is no match or the searched text is
// empty. PosAfter finds a hit that starts at start itself ("/" in "/a/b" from 3 gives 3, from 4
// gives 0); a start below 1 searches from the beginning, and one past the end gives 0.
TEST_P(PosSearch, AnswersOneBasedPositionIgnoringCase) {
  const PosCase& c = GetParam();
  int got = c.start == 0 ? Pos(c.find, c.source) : PosAfter(c.find, c.source, c.start);
  EXPECT_EQ(got, c.expected) << "find '" << c.find << "' in '" << c.source << "' from " << c.start;
}

// "[" is matched as a plain character, not as a pattern.
INSTANTIATE_TEST_SUITE_P(Table, PosSearch,
                         testing::Values(PosCase{"CONTENTS", "/a/Contents/x", 0, 4},
                                         PosCase{"/contents", "/a/Contents/x", 0, 3},
                                         PosCase{"x", "", 0, 0},
                                         PosCase{"", "abc", 0, 0},
                                         PosCase{"abcd", "abc", 0, 0},
                                         PosCase{"a", "a", 0, 1},
                                         PosCase{"c", "abc", 0, 3},
                                         // Only ASCII letters fold: other bytes must match exactly.
                                         PosCase{"\xC3\xA9", "\xC3\x89", 0, 0},
                                         PosCase{"[", "F[4]", 0, 2},
                                         PosCase{"/", "/a/b", 2, 3},
                                         PosCase{"/", "/a/b", 3, 3},
                                         PosCase{"/", "/a/b", 4, 0},
                                         PosCase{"/", "/a/b", 1, 1},
                                         PosCase{"/", "/a/b", -5, 1},
                                         PosCase{"/", "/a/b", 99, 0},
                                         PosCase{"B", "abab", 3, 4}));

TEST(PosAfter, ByteModeCountsTheSameBytePositions) {
  // Positions are bytes either way: a two-byte character before the hit moves it by two.
  EXPECT_EQ(PosAfter("/", "\xC3\xA9/x", 1, true), 3);
  EXPECT_EQ(PosAfter("/", "\xC3\xA9/x", 1, false), 3);
}

struct FieldCase {
  std::string list, delimiter, key;
  int expected;
};
std::ostream& operator<<(std::ostream& o, const FieldCase& c) { return o << c.key << " in " << c.list; }

class FieldSearch : public testing::TestWithParam<FieldCase> {};

// FindField splits on the whole delimiter text, so "$|~" is one delimiter, and compares whole
// fields without regard to case, so "Doc" does not match; it returns the 1-based number of the
// first match, so "x|y|x" gives 1. An empty list has no fields even for an empty key, while "a,,b"
// has an empty field 2.
TEST_P(FieldSearch, AnswersNumberOfFirstMatchingField) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(FindField(c.list, c.delimiter, c.key), c.expected) << c.list << " / " << c.key;
}

INSTANTIATE_TEST_SUITE_P(Table, FieldSearch,
                         testing::Values(FieldCase{"Docs,Extras", ",", "extras", 2},
                                         FieldCase{"Docs,Extras", ",", "DOCS", 1},
                                         FieldCase{"Docs,Extras", ",", "Doc", 0},
                                         FieldCase{"", ",", "x", 0},
                                         FieldCase{"", ",", "", 0},
                                         FieldCase{"a,,b", ",", "", 2},
                                         FieldCase{"a$|~b$|~c", "$|~", "C", 3},
                                         FieldCase{"x|y|x", "|", "x", 1},
                                         FieldCase{"abc", ",", "abc", 1}));

// NonCaseMatch compares the whole text with nothing trimmed, so a trailing space makes it fail.
TEST(Comparisons, NonCaseMatchIgnoresCaseStrSameDoesNot) {
  EXPECT_FALSE(StrSame("OKBtn", "okbtn"));
  EXPECT_TRUE(NonCaseMatch("OKBtn", "okbtn"));
  EXPECT_TRUE(StrSame("OKBtn", "OKBtn"));
  EXPECT_FALSE(NonCaseMatch("OKBtn", "OKBtn "));
  EXPECT_TRUE(NonCaseMatch("", ""));
}

// Adjacent matches are each replaced, so "||" gives two line breaks.
TEST(ReplaceCh1WithCh2, ReplacesEveryOccurrence) {
  EXPECT_EQ(ReplaceCh1WithCh2("a|b||c", "|", "\n"), "a\nb\n\nc");
  EXPECT_EQ(ReplaceCh1WithCh2("/Users/ann", "/", ":"), ":Users:ann");
  EXPECT_EQ(ReplaceCh1WithCh2("", "|", "\n"), "");
}

TEST(ReplaceCh1WithCh2, LetterMatchesInEitherCase) { EXPECT_EQ(ReplaceCh1WithCh2("aAbB", "a", "x"), "xxbB"); }

TEST(ReplaceCh1WithCh2, CutsAtZeroByteAndDropsWhatMacRomanCannotHold) {
  // The length argument keeps the zero byte inside the input; built from a plain literal, the
  // string would end before it.
  EXPECT_EQ(ReplaceCh1WithCh2(std::string("ab\0cd", 5), "|", "\n"), "ab");
  // U+4E2D has no MacRoman form; é has one and comes back as UTF-8.
  EXPECT_EQ(ReplaceCh1WithCh2("caf\xC3\xA9 \xE4\xB8\xAD|", "|", "!"), "caf\xC3\xA9 !");
}

// Both "\n" and "\r\n" come back as given, the text ends at a zero byte, and U+4E2D, having no
// MacRoman form, is dropped.
TEST(LineEndingEncoding, KeepsLineBreaksAndMappableText) {
  EXPECT_EQ(LineEndingEncoding("one\ntwo\r\n\xE2\x80\xA2"), "one\ntwo\r\n\xE2\x80\xA2");
  EXPECT_EQ(LineEndingEncoding(std::string("x\0y", 3)), "x");
  EXPECT_EQ(LineEndingEncoding("\xE4\xB8\xAD" "a"), "a");
}

// FillString repeats one byte taken from the first character count times, and gives "" for a count
// of zero or below.
TEST(FillString, RepeatsTheByte) {
  EXPECT_EQ(FillString("7", 3), "777");
  EXPECT_EQ(FillString("F", 1), "F");
  EXPECT_EQ(FillString("7", 0), "");
  EXPECT_EQ(FillString("7", -2), "");
  // The low eight bits of the character: U+0141 gives 0x41.
  EXPECT_EQ(FillString("\xC5\x81", 2), "AA");
}

struct HexCase {
  std::string hex;
  int count;
  std::string expected;
};
std::ostream& operator<<(std::ostream& o, const HexCase& c) { return o << c.hex << " x" << c.count; }

class HexDecode : public testing::TestWithParam<HexCase> {};

// Only the first count bytes are compared, as bytes past count are left as they were (see
// KeepsBytesBeyondCount); std::max keeps the substr length from going below zero.
TEST_P(HexDecode, DecodesPairs) {
  const HexCase& c = GetParam();
  std::string bytes;
  MemoryBlockHexToByte(c.hex, bytes, c.count);
  EXPECT_EQ(bytes.substr(0, size_t(std::max(c.count, 0))), c.expected) << c.hex;
}

// For "4a", 4 * 16 + 42 = 106 = 0x6A; with a count of 2, "414243" reads only the first four
// digits.
INSTANTIATE_TEST_SUITE_P(Table, HexDecode,
                         testing::Values(HexCase{"414243", 3, "ABC"}, HexCase{"00FF7F80", 4, std::string("\x00\xFF\x7F\x80", 4)},
                                         // Lower-case digits count from 'A': a (97) is 42, so 4a is 0x6A.
                                         HexCase{"4a", 1, "\x6A"}, HexCase{"414243", 2, "AB"},
                                         HexCase{"41", 0, ""}));

TEST(HexDecode, TooShortTextIsRefusedNotReadPastItsEnd) {
  std::string bytes;
  // A count of 2 needs four digits, but "414" has three, so std::out_of_range is thrown instead.
  EXPECT_THROW(MemoryBlockHexToByte("414", bytes, 2), std::out_of_range);
}

TEST(HexDecode, KeepsBytesBeyondCount) {
  std::string bytes = "xyz";
  // Only byte 0 is written, so "xyz" keeps "yz".
  MemoryBlockHexToByte("41", bytes, 1);
  EXPECT_EQ(bytes, "Ayz");
}

struct UnicodeCase {
  std::string hex;
  std::string expected;
};
std::ostream& operator<<(std::ostream& o, const UnicodeCase& c) { return o << c.hex; }

class UnicodeHex : public testing::TestWithParam<UnicodeCase> {};

// With true, the hex is read as UTF-16 and written out as UTF-8; a leading FEFF or FFFE sets the
// byte order and is not output. The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600,
// and a high surrogate with no partner becomes U+FFFD.
TEST_P(UnicodeHex, DecodesUtf16) { EXPECT_EQ(UnicodeFromHex(GetParam().hex, true), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeHex,
    testing::Values(UnicodeCase{"003C00480054004D004C003E", "<HTML>"},  // big-endian by default
                    UnicodeCase{"FEFF00480069", "Hi"},                   // mark, big-endian
                    UnicodeCase{"FFFE48006900", "Hi"},                   // mark, little-endian
                    UnicodeCase{"00E9", "\xC3\xA9"}, UnicodeCase{"20AC", "\xE2\x82\xAC"},
                    UnicodeCase{"D83DDE00", "\xF0\x9F\x98\x80"},          // surrogate pair
                    UnicodeCase{"D83D0041", "\xEF\xBF\xBD" "A"},          // lone high surrogate
                    UnicodeCase{"00410", "A"},                            // odd last digit ignored
                    UnicodeCase{"004100", "A"},                           // odd last byte ignored
                    UnicodeCase{"0", ""}));

// With false, the text is returned as it is; an empty text also comes back empty with true.
TEST(UnicodeHex, PassesTextThroughWhenNotHexOrEmpty) {
  EXPECT_EQ(UnicodeFromHex("plain <b>text</b>", false), "plain <b>text</b>");
  EXPECT_EQ(UnicodeFromHex("", true), "");
}

// Len of 256 shows that each byte maps to exactly one character, and the way back shows that no
// two bytes share one.
TEST(MacRoman, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  std::string utf8 = FromMacRoman(all);
  EXPECT_EQ(ToMacRoman(utf8), all);
  EXPECT_EQ(Len(utf8), 256);
}

TEST(MacRoman, KnownCharacters) {
  struct {
    unsigned char mac;
    const char* utf8;
  } cases[] = {{0x80, "\xC3\x84"},     {0x8E, "\xC3\xA9"},     {0xA5, "\xE2\x80\xA2"},
               {0xCA, "\xC2\xA0"},     {0xD2, "\xE2\x80\x9C"}, {0xDB, "\xE2\x82\xAC"},
               {0xF0, "\xEF\xA3\xBF"}, {0xFF, "\xCB\x87"},     {0x41, "A"}};
  // Each pair is checked in both directions.
  for (const auto& c : cases) {
    EXPECT_EQ(FromMacRoman(std::string(1, char(c.mac))), c.utf8) << int(c.mac);
    EXPECT_EQ(ToMacRoman(c.utf8), std::string(1, char(c.mac))) << int(c.mac);
  }
}

// Characters with no MacRoman form, stray or cut-off UTF-8 bytes, and encoded surrogates are
// dropped, while the text around them stays.
TEST(MacRoman, UnmappableAndMalformedInputIsDropped) {
  EXPECT_EQ(ToMacRoman("a\xE4\xB8\xAD" "b"), "ab");        // U+4E2D
  EXPECT_EQ(ToMacRoman("a\xF0\x9F\x98\x80" "b"), "ab");    // U+1F600
  EXPECT_EQ(ToMacRoman("a\xFF" "b\xC3"), "ab");            // stray bytes, truncated sequence
  EXPECT_EQ(ToMacRoman("\xED\xA0\x80" "c"), "c");          // encoded surrogate
}

// Len counts UTF-8 characters, not bytes: "caf\xC3\xA9" is five bytes but four characters.
TEST(Len, CountsCharacters) {
  EXPECT_EQ(Len(""), 0);
  EXPECT_EQ(Len("abc"), 3);
  EXPECT_EQ(Len("caf\xC3\xA9"), 4);
  EXPECT_EQ(Len("\xF0\x9F\x98\x80"), 1);
}

// The byte repeated is the character's code reduced to its low 8 bits, not to 7.
TEST(FillString, KeepsTheLowEightBitsOfTheCharacter) {
  // U+0151 keeps 0x51, which is "Q", and U+0100 keeps 0, so a real zero byte has to be built with
  // std::string.
  const struct {
    const char* ch;
    std::string byte;
  } cases[] = {
      {"\xC3\xA9", "\xE9"},                // U+00E9
      {"\xC5\x91", "Q"},                   // U+0151
      {"\xE2\x82\xAC", "\xAC"},            // U+20AC
      {"\xC4\x80", std::string(1, '\0')},  // U+0100
      {"\xFF", "\xFF"},                    // a byte that is no UTF-8 stands for itself
  };
  for (const auto& c : cases) EXPECT_EQ(FillString(c.ch, 2), c.byte + c.byte) << c.ch;
}

}  // namespace
