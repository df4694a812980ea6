// The designed expansion time and the small rules of the install engine, without a process.
#include <gtest/gtest.h>

#include "engine/ConfigParsing.h"
#include "engine/Engine.h"

namespace {

struct DurationCase {
  int64_t bytes;
  bool slow;
  int64_t ticks;
};

TEST(EngineExpansionDuration, FollowsTheSizeStepsAndTheirBoundaries) {
  const DurationCase cases[] = {
      {0, false, 30},
      {2999999, false, 30},
      {3000000, false, 60},
      {10000000, false, 120},
      {30000000, false, 330},           // not halved: the comparison is strict
      {30000001, false, 165},           // halved
      {300000000, false, 1515},         // halved, not quartered
      {300000001, false, 757},          // quartered, truncated from 757.5
      {10000000, true, 240},            // minor version 13 doubles
      {30000001, true, 330},            // doubled, then halved
      {300000001, true, 1515},          // doubled, then quartered
      {512LL * 1024 * 1024, false, 1342},  // (178 + 1) * 30 / 4 = 1342.5
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::ExpansionDurationTicks(c.bytes, c.slow), c.ticks)
        << c.bytes << " bytes, slow " << c.slow;
  }
}

TEST(EngineFolderName, OnlyOneNonEmptyFolderNameIsAccepted) {
  const std::pair<const char*, bool> cases[] = {
      {"Product", true},     {"My Product 2.0", true}, {"..hidden", true}, {"a.b", true},
      {"", false},           {".", false},             {"..", false},      {"a/b", false},
      {"/", false},          {"Product/", false},      {"../x", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(engine::IsOneFolderName(name), ok) << '"' << name << '"';
}

TEST(EngineHtmlText, TheTagAnywhereInAnyCaseMakesHtml) {
  EXPECT_TRUE(engine::IsHtmlText("<HTML><body>x</body></HTML>"));
  EXPECT_TRUE(engine::IsHtmlText("intro <html> in the middle"));
  EXPECT_TRUE(engine::IsHtmlText("<HtMl>"));
  EXPECT_FALSE(engine::IsHtmlText("<body>no tag</body>"));
  EXPECT_FALSE(engine::IsHtmlText("< HTML>"));
  EXPECT_FALSE(engine::IsHtmlText(""));
}

}  // namespace
