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

TEST_P(PixelRuns, ExpandsEveryRun) {
  std::string s = GetParam().in;
  PixelStringExpand(s);
  EXPECT_EQ(s, GetParam().expected) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(Table, PixelRuns,
                         testing::Values(RunCase{"F[4]", "FFFF"}, RunCase{"F[1]", "F"}, RunCase{"F[6]", "FFFFFF"},
                                         RunCase{"00[3]FF", "0000FF"}, RunCase{"FF0000", "FF0000"},
                                         RunCase{"", ""}, RunCase{"A[2]B[3]", "AABBB"},
                                         RunCase{"12A[2]34B[3]56", "12AA34BBB56"},
                                         // Zero or negative counts give nothing, a fraction is dropped.
                                         RunCase{"1A[0]2", "12"}, RunCase{"1A[-3]2", "12"},
                                         RunCase{"A[2.9]", "AA"}, RunCase{"A[]", ""},
                                         RunCase{"0[12]", "000000000000"}));

TEST(PixelRuns, MalformedNotationIsRefused) {
  for (std::string bad : {"[3]F", "F[3", "F[2][3]", "AB[2]C[4"}) {
    std::string s = bad;
    EXPECT_ANY_THROW(PixelStringExpand(s)) << bad;
  }
}

TEST(PixelRuns, ExpansionHasABound) {
  std::string atBound = "F[" + std::to_string(kPixelStringMaxLength) + "]";
  PixelStringExpand(atBound);
  EXPECT_EQ(atBound.size(), size_t(kPixelStringMaxLength));

  for (std::string beyond : std::vector<std::string>{"F[" + std::to_string(kPixelStringMaxLength + 1) + "]",
                             "AB[" + std::to_string(kPixelStringMaxLength) + "]",
                             "F[99999999999999999999999]", "F[30000000]F[30000000]"}) {
    EXPECT_THROW(PixelStringExpand(beyond), std::length_error) << beyond.substr(0, 40);
  }
}

}  // namespace
