// The minimum system version and memory keys at their boundaries.
#include <gtest/gtest.h>

#include "installer/TarvStubWindow.h"

namespace {

using Messages = std::vector<std::string>;

// One row holds the two keys, the system version as major and minor, memory in megabytes, and the
// messages expected in their order.
struct Case {
  const char *minOS, *minRAM;
  int64_t major, minor, memory;
  Messages expected;
};

TEST(Requirements, KeysAtTheirBoundaries) {
  // The text expected whenever MacOS11.1 refuses a system, shared by several rows.
  const std::string os111 = "Mac OS X 11.1 or later is required.";
  // Version keys compare major, then minor, so 10.15 fails MacOS11.1 and 12.0 passes it; memory
  // keys fail only below their threshold.
  const Case cases[] = {
      // system version
      {"MacOS11.1", "", 11, 0, 8000, {os111}},
      {"MacOS11.1", "", 11, 1, 8000, {}},
      {"MacOS11.1", "", 11, 4, 8000, {}},
      {"MacOS11.1", "", 12, 0, 8000, {}},
      {"MacOS11.1", "", 10, 15, 8000, {os111}},
      {"macos11.1", "", 11, 0, 8000, {os111}},  // keys ignore case
      {"MacOS11.0", "", 11, 0, 8000, {}},
      {"MacOS11.0", "", 10, 15, 8000, {"Mac OS X 11.0 or later is required."}},
      {"MacOS11.2", "", 11, 1, 8000, {"Mac OS X 11.2 or later is required."}},
      {"MacOS11.3", "", 11, 2, 8000, {"Mac OS X 11.3 or later is required."}},
      {"MacOS11.3", "", 11, 3, 8000, {}},
      {"MacOS10.10", "", 10, 9, 8000, {"Mac OS X 10.10 or later is required."}},
      {"MacOS10.10", "", 10, 10, 8000, {}},
      {"MacOS10.11", "", 10, 10, 8000, {"Mac OS X 10.11 or later is required."}},
      {"MacOS10.12", "", 10, 11, 8000, {"Mac OS X 10.12 or later is required."}},
      {"MacOS10.13", "", 10, 12, 8000, {"Mac OS X 10.13 or later is required."}},
      {"MacOS10.14", "", 10, 13, 8000, {"Mac OS X 10.14 or later is required."}},
      {"MacOS10.15", "", 10, 14, 8000, {"Mac OS X 10.15 or later is required."}},
      {"MacOS10.15", "", 10, 15, 8000, {}},
      {"MacOS10.15", "", 11, 0, 8000, {}},  // the version-10 keys speak only to version 10
      {"MacOS10.15", "", 0, 0, 8000, {}},   // an unanswered version passes them too...
      {"MacOS11.0", "", 0, 0, 8000, {"Mac OS X 11.0 or later is required."}},  // ...but not these
      {"MacOS12.0", "", 11, 0, 8000, {}},   // not a key: no requirement
      {"", "", 0, 0, 0, {}},
      // memory, a gigabyte counted as 1000 megabytes
      {"", "1GB", 11, 0, 999, {"1 GB RAM is required."}},
      {"", "1GB", 11, 0, 1000, {}},
      {"", "250MB", 11, 0, 249, {"250 MB RAM is required."}},
      {"", "250MB", 11, 0, 250, {}},
      {"", "500MB", 11, 0, 499, {"500 MB RAM is required."}},
      {"", "2GB", 11, 0, 1999, {"2 GB RAM is required."}},
      {"", "4GB", 11, 0, 3999, {"4 GB RAM is required."}},
      {"", "8GB", 11, 0, 7999, {"8 GB RAM is required."}},
      {"", "16GB", 11, 0, 15999, {"16 GB RAM is required."}},
      {"", "32GB", 11, 0, 31999, {"32 GB RAM is required."}},
      {"", "32GB", 11, 0, 32000, {}},
      {"", "32gb", 11, 0, 0, {"32 GB RAM is required."}},
      {"", "64GB", 11, 0, 0, {}},
      // both failing: system version first
      {"MacOS11.3", "8GB", 10, 15, 4096, {"Mac OS X 11.3 or later is required.", "8 GB RAM is required."}},
  };
  // RequirementMessages is static and takes the system facts as arguments, so no window and no
  // real system are involved.
  for (const Case& c : cases) {
    EXPECT_EQ(TarvStubWindow::RequirementMessages(c.minOS, c.minRAM, c.major, c.minor, c.memory), c.expected)
        << c.minOS << " / " << c.minRAM << " on " << c.major << "." << c.minor << " with " << c.memory << " MB";
  }
}

// Every key accepts exactly its own threshold and refuses what lies just below it.
TEST(Requirements, EveryKeyAcceptsItsThresholdAndRefusesJustBelow) {
  // Each memory key with its threshold in megabytes, a gigabyte counted as 1000, and the size text
  // its message uses.
  const struct {
    const char* key;
    int64_t megabytes;
    const char* message;
  } memory[] = {{"250MB", 250, "250 MB"}, {"500MB", 500, "500 MB"}, {"1GB", 1000, "1 GB"},
                {"2GB", 2000, "2 GB"},    {"4GB", 4000, "4 GB"},    {"8GB", 8000, "8 GB"},
                {"16GB", 16000, "16 GB"}, {"32GB", 32000, "32 GB"}};
  for (const auto& m : memory) {
    SCOPED_TRACE(m.key);
    // At the threshold there is no message; one megabyte less, for example 1999 for 2GB, gives
    // exactly one.
    EXPECT_EQ(TarvStubWindow::RequirementMessages("", m.key, 11, 0, m.megabytes), Messages{});
    EXPECT_EQ(TarvStubWindow::RequirementMessages("", m.key, 11, 0, m.megabytes - 1),
              Messages{std::string(m.message) + " RAM is required."});
  }
  // Each version key with the oldest system it accepts and one just below; for MacOS11.0 the
  // system below is 10.99, a high 10.x.
  const struct {
    const char* key;
    int64_t major, minor;  // the oldest system accepted
    int64_t belowMajor, belowMinor;
  } versions[] = {{"MacOS10.10", 10, 10, 10, 9},  {"MacOS10.11", 10, 11, 10, 10},
                  {"MacOS10.12", 10, 12, 10, 11}, {"MacOS10.13", 10, 13, 10, 12},
                  {"MacOS10.14", 10, 14, 10, 13}, {"MacOS10.15", 10, 15, 10, 14},
                  {"MacOS11.0", 11, 0, 10, 99},   {"MacOS11.1", 11, 1, 11, 0},
                  {"MacOS11.2", 11, 2, 11, 1},    {"MacOS11.3", 11, 3, 11, 2}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.key);
    // The message repeats the key after its five-letter prefix: "MacOS10.10".substr(5) is "10.10",
    // which gives "Mac OS X 10.10 or later is required."
    const std::string message = "Mac OS X " + std::string(v.key).substr(5) + " or later is required.";
    // The memory key is empty, so only the version decides.
    EXPECT_EQ(TarvStubWindow::RequirementMessages(v.key, "", v.major, v.minor, 8000), Messages{});
    EXPECT_EQ(TarvStubWindow::RequirementMessages(v.key, "", v.belowMajor, v.belowMinor, 8000),
              Messages{message});
  }
}

}  // namespace
