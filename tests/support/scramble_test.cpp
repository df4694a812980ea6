// The data scramble on texts.
#include <gtest/gtest.h>

#include "support/ViewConst.h"

using namespace ViewConst;

namespace {

// Each int becomes one char, so values above 127 can be written without escapes.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// Encrypt adds 0x6D at even positions (counted from 0) and 0xB3 at odd ones, e.g. {1,2,3} gives
// 1+0x6D=0x6E, 2+0xB3=0xB5 and 3+0x6D=0x70.
TEST(Scramble, OffsetsAlternateFromEvenPosition) {
  EXPECT_EQ(Encrypt(Bytes({0})), Bytes({0x6D}));
  EXPECT_EQ(Encrypt(Bytes({0, 0})), Bytes({0x6D, 0xB3}));
  EXPECT_EQ(Encrypt(Bytes({1, 2, 3})), Bytes({0x6E, 0xB5, 0x70}));
}

// Sums are taken mod 256: 0xFF+0x6D=0x16C keeps 0x6C, while 0x93+0x6D and 0x4D+0xB3 both reach
// 0x100 and give 0; DecryptStr subtracts in place and wraps back.
TEST(Scramble, SumsWrapAroundBothWays) {
  std::string plain = Bytes({0xFF, 0xFF, 0x93, 0x4D});
  std::string scrambled = Encrypt(plain);
  EXPECT_EQ(scrambled, Bytes({0x6C, 0xB2, 0x00, 0x00}));
  DecryptStr(scrambled);
  EXPECT_EQ(scrambled, plain);
}

TEST(Scramble, EmptyStaysEmpty) {
  EXPECT_EQ(Encrypt(""), "");
  std::string s;
  DecryptStr(s);
  EXPECT_EQ(s, "");
}

TEST(Scramble, EveryByteValueAtEveryParityRoundTrips) {
  // Each value once at an even and once at an odd position, zero bytes included.
  std::string plain;
  for (int v = 0; v < 256; ++v) plain += char(v);
  // The rotated copy puts value v at index 255+v (and 0 at index 511), so each value also appears
  // at the other parity.
  plain += plain.substr(1) + plain.substr(0, 1);
  std::string scrambled = Encrypt(plain);
  ASSERT_EQ(scrambled.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    int offset = i % 2 == 0 ? 0x6D : 0xB3;
    ASSERT_EQ(uint8_t(scrambled[i]), uint8_t(uint8_t(plain[i]) + offset)) << "at " << i;
  }
  DecryptStr(scrambled);
  EXPECT_EQ(scrambled, plain);
}

TEST(Scramble, LongTextsSpanningChunksKeepTheirParity) {
  // Lengths around the internal chunk and word sizes, so that no boundary shifts the pattern.
  for (size_t length : {size_t(7), size_t(8), size_t(9), size_t(65535), size_t(65536), size_t(65537), size_t(200001)}) {
    std::string plain(length, '\0');
    for (size_t i = 0; i < length; ++i) plain[i] = char((i * 31 + 7) & 0xFF);
    std::string scrambled = Encrypt(plain);
    for (size_t i = 0; i < length; ++i)
      ASSERT_EQ(uint8_t(scrambled[i]), uint8_t(uint8_t(plain[i]) + (i % 2 == 0 ? 0x6D : 0xB3)))
          << "length " << length << " at " << i;
    DecryptStr(scrambled);
    ASSERT_EQ(scrambled, plain) << "length " << length;
  }
}

}  // namespace
