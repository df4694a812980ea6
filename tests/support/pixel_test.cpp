// Pixel strings: run expansion.
#include <gtest/gtest.h>

#include "support/ViewConst.h"

using namespace ViewConst;

namespace {

struct RunCase {
  std::string in, expected;
};
std::ostream& operator<<(std::ostream& o, const RunCase& c) { return o << c.in; }

class PixelRuns : public testing::TestWithParam<RunCase> {};

// PixelStringExpand works in place: each "X[n]" becomes the one character X written n times, and
// all other characters are copied; in "00[3]FF" only the second 0 repeats, giving "0" + "000" +
// "FF" = "0000FF".
TEST_P(PixelRuns, ExpandsEveryRun) {
  std::string s = GetParam().in;
  PixelStringExpand(s);
  EXPECT_EQ(s, GetParam().expected) << GetParam().in;
}

// A count may have several digits, so "0[12]" gives twelve zeros; with a count of zero, a negative
// count or "[]", the character before the bracket is removed as well.
INSTANTIATE_TEST_SUITE_P(Table, PixelRuns,
                         testing::Values(RunCase{"F[4]", "FFFF"}, RunCase{"F[1]", "F"}, RunCase{"F[6]", "FFFFFF"},
                                         RunCase{"00[3]FF", "0000FF"}, RunCase{"FF0000", "FF0000"},
                                         RunCase{"", ""}, RunCase{"A[2]B[3]", "AABBB"},
                                         RunCase{"12A[2]34B[3]56", "12AA34BBB56"},
                                         // Zero or negative counts give nothing, a fraction is dropped.
                                         RunCase{"1A[0]2", "12"}, RunCase{"1A[-3]2", "12"},
                                         RunCase{"A[2.9]", "AA"}, RunCase{"A[]", ""},
                                         RunCase{"0[12]", "000000000000"}));

// Each of these is refused: a bracket with nothing before it, a bracket never closed, a run
// directly after "]", and an unclosed run that follows a valid one; any exception type is
// accepted.
TEST(PixelRuns, MalformedNotationIsRefused) {
  for (std::string bad : {"[3]F", "F[3", "F[2][3]", "AB[2]C[4"}) {
    std::string s = bad;
    EXPECT_ANY_THROW(PixelStringExpand(s)) << bad;
  }
}

// A run of exactly kPixelStringMaxLength characters passes; one more throws std::length_error, and
// so does "AB[max]", since the "A" before it counts, making max + 1 characters.
TEST(PixelRuns, ExpansionHasABound) {
  std::string atBound = "F[" + std::to_string(kPixelStringMaxLength) + "]";
  PixelStringExpand(atBound);
  EXPECT_EQ(atBound.size(), size_t(kPixelStringMaxLength));

  // Also refused: a count beyond any integer type and two runs of 30000000 each.
  for (std::string beyond : std::vector<std::string>{"F[" + std::to_string(kPixelStringMaxLength + 1) + "]",
                             "AB[" + std::to_string(kPixelStringMaxLength) + "]",
                             "F[99999999999999999999999]", "F[30000000]F[30000000]"}) {
    EXPECT_THROW(PixelStringExpand(beyond), std::length_error) << beyond.substr(0, 40);
  }
}

}  // namespace

// ----------------------------------------------------------------- pictures

#include "support/GlobalsZu.h"
#include "support/platform/Testing.h"

namespace {

// The sizes are int64_t so that rows can hold widths such as 1 << 40, far outside int.
struct PictureCase {
  int64_t width, height;
  std::string pixels;
  std::vector<fw::Color> expected;  // row by row
};

std::ostream& operator<<(std::ostream& o, const PictureCase& c) {
  return o << c.width << "x" << c.height << " " << c.pixels;
}

class Pictures : public testing::TestWithParam<PictureCase> {};

// Pixels are six hex digits each, red, green, blue, read after run expansion, and expected is
// indexed y * width + x, so it needs width * height entries.
TEST_P(Pictures, DecodesEveryPixel) {
  const PictureCase& c = GetParam();
  fw::testing::Session session;  // no robot lines: any message box would fail the test
  fw::PicturePtr picture = PixelStringToPicture(c.width, c.height, c.pixels);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->Width(), c.width);
  ASSERT_EQ(picture->Height(), c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      EXPECT_EQ(picture->Pixel(x, y), c.expected[size_t(y * c.width + x)]) << x << "," << y;
}

const fw::Color kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0}, kOdd{0x12, 0x34, 0x56};

// "F[6]0[6]123456FF0000" expands to "FFFFFF" "000000" "123456" "FF0000", which fill (0,0), (1,0),
// (0,1) and (1,1): white, black, kOdd, red.
INSTANTIATE_TEST_SUITE_P(Table, Pictures,
                         testing::Values(PictureCase{1, 1, "FF0000", {kRed}}, PictureCase{1, 1, "0000FF", {kBlue}},
                                         PictureCase{1, 1, "F[6]", {kWhite}},
                                         PictureCase{2, 2, "F[6]0[6]123456FF0000", {kWhite, kBlack, kOdd, kRed}},
                                         PictureCase{3, 1, "0[4]FF0[6]F[6]", {kBlue, kBlack, kWhite}},
                                         // Text beyond the last pixel is not used.
                                         PictureCase{1, 1, "0000FFFFFFFF", {kBlue}}));

// gConflictType is reset first so that a value left by an earlier test cannot pass the check; an
// empty string returns nullptr with no window and no conflict code, unlike the failures below.
TEST(Pictures, EmptyPixelStringGivesNothingSilently) {
  fw::testing::Session session;
  GlobalsZu::gConflictType = 0;
  EXPECT_EQ(PixelStringToPicture(10, 10, ""), nullptr);
  EXPECT_TRUE(session.Events().empty());
  EXPECT_EQ(GlobalsZu::gConflictType, 0);
}

class PictureFailure : public testing::TestWithParam<PictureCase> {};

// The session gets a single robot line that presses Btn3 on the MessageModal; the test wants
// exactly one window holding the RAM shortage text, a conflict code of 39, and that robot line
// used up.
TEST_P(PictureFailure, ShowsMessage39AndGivesNothing) {
  const PictureCase& c = GetParam();
  fw::testing::Session session({"MessageModal: press Btn3"});
  GlobalsZu::gConflictType = 0;
  EXPECT_EQ(PixelStringToPicture(c.width, c.height, c.pixels), nullptr);
  EXPECT_EQ(GlobalsZu::gConflictType, 39);
  auto windows = session.Events("window");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["class"], "MessageModal");
  EXPECT_NE(windows[0].dump().find("Unable to process picture due to RAM shortage."), std::string::npos);
  EXPECT_TRUE(session.RemainingRobotLines().empty());
}

// Failures: a run over the bound, pixel text too short for width * height * 6 digits (396 * 238 *
// 6 = 565488, and "F[565487]" is one digit short), a zero or negative size, pixel counts such as
// 100000 * 100000, and an unclosed run.
INSTANTIATE_TEST_SUITE_P(
    Table, PictureFailure,
    testing::Values(PictureCase{1, 1, "F[" + std::to_string(kPixelStringMaxLength + 1) + "]", {}},
                    // Shorter than six digits a pixel: refused, never read past its end.
                    PictureCase{2, 2, "FF0000", {}}, PictureCase{396, 238, "F[565487]", {}},
                    PictureCase{0, 1, "FF0000", {}}, PictureCase{1, -1, "FF0000", {}},
                    PictureCase{100000, 100000, "FF0000", {}}, PictureCase{int64_t(1) << 40, 1, "FF0000", {}},
                    PictureCase{1, 1, "F[6", {}}));

}  // namespace
