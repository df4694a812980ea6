// Path text: splitting, extensions, levels, volume paths.
#include <gtest/gtest.h>

#include "support/ViewConst.h"

using namespace ViewConst;

namespace {

// One row for each input path, holding the expected result of each of the four split functions;
// myFilePath is the MyExtractFilePath result, which drops the trailing separator, gives "" for
// "/c" where ExtractFilePath gives "/", and steps back over one folder ending in .app in either
// case, so "/a/X.app/" gives "/a".
struct SplitCase {
  std::string path, filePath, fileName, fileExt, myFilePath;
};
// Lets gtest print a failing parameter as its path rather than as raw bytes.
std::ostream& operator<<(std::ostream& o, const SplitCase& c) { return o << c.path; }

class PathSplit : public testing::TestWithParam<SplitCase> {};

// In every row filePath followed by fileName gives back the input, e.g. "/a/b/" + "c.txt"; both
// extensions and paths are checked on the same input so the four functions stay consistent with
// each other.
TEST_P(PathSplit, SplitsIntoFolderNameAndExtension) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
  EXPECT_EQ(ExtractFileName(c.path), c.fileName) << c.path;
  EXPECT_EQ(ExtractFileExt(c.path), c.fileExt) << c.path;
  EXPECT_EQ(MyExtractFilePath(c.path), c.myFilePath) << c.path;
}

// The extension starts at the last dot of the name part only: "/a.d/b" has none, "b.tar.gz" gives
// ".gz", a leading dot makes the whole ".profile" the extension, and a trailing dot gives ".".
INSTANTIATE_TEST_SUITE_P(
    Table, PathSplit,
    testing::Values(SplitCase{"/a/b/c.txt", "/a/b/", "c.txt", ".txt", "/a/b"},
                    SplitCase{"/a/b/", "/a/b/", "", "", "/a/b"},
                    SplitCase{"c.txt", "", "c.txt", ".txt", ""},
                    SplitCase{"", "", "", "", ""},
                    SplitCase{"/a/b.tar.gz", "/a/", "b.tar.gz", ".gz", "/a"},
                    SplitCase{"/a.d/b", "/a.d/", "b", "", "/a.d"},
                    SplitCase{"/a/.profile", "/a/", ".profile", ".profile", "/a"},
                    SplitCase{"/a/b.", "/a/", "b.", ".", "/a"},
                    SplitCase{"/a/X.app/", "/a/X.app/", "", "", "/a"},
                    SplitCase{"/c", "/", "c", "", ""},
                    SplitCase{"/a/b/c", "/a/b/", "c", "", "/a/b"},
                    SplitCase{"/Applications/X.app/Contents", "/Applications/X.app/", "Contents", "", "/Applications"},
                    SplitCase{"/Applications/Tool.APP/Contents", "/Applications/Tool.APP/", "Contents", "",
                              "/Applications"},
                    // Only one bundle level is skipped.
                    SplitCase{"/x/Outer.app/Inner.app/Contents", "/x/Outer.app/Inner.app/", "Contents", "",
                              "/x/Outer.app"}));

struct ExtCase {
  std::string path, ext, expected;
};
std::ostream& operator<<(std::ostream& o, const ExtCase& c) { return o << c.path << " " << c.ext; }

class ChangeExt : public testing::TestWithParam<ExtCase> {};

// ChangeFileExt replaces from the last dot of the name or appends when there is none, so the dot
// in "/a.b/c" is not used and ".x" is appended; ".cfg" counts as an extension, so "/a/.cfg"
// becomes "/a/.bak"; an empty extension only strips, giving "/a/b.tar".
TEST_P(ChangeExt, ReplacesOrAppends) {
  EXPECT_EQ(ChangeFileExt(GetParam().path, GetParam().ext), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeExt,
                         testing::Values(ExtCase{"/a/b.txt", ".zip", "/a/b.zip"},
                                         ExtCase{"/a.d/b", ".zip", "/a.d/b.zip"},
                                         ExtCase{"/a/.cfg", ".bak", "/a/.bak"},
                                         ExtCase{"", ".zip", ".zip"},
                                         ExtCase{"/a.b/c", ".x", "/a.b/c.x"},
                                         ExtCase{"/a/b.tar.gz", "", "/a/b.tar"}));

// Only one separator goes: "/a/b//" keeps one, "/" becomes empty, and "" or a path without a
// trailing "/" is left as it is.
TEST(DropTrailingPathSeparator, RemovesExactlyOne) {
  struct {
    std::string in, out;
  } cases[] = {{"/a/b//", "/a/b/"}, {"/", ""}, {"", ""}, {"/a/b", "/a/b"}};
  // Each case is copied because DropTrailingPathSeparator changes its argument in place, and the
  // copy is what is checked.
  for (auto c : cases) {
    DropTrailingPathSeparator(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

struct LevelCase {
  std::string path;
  int n;
  std::string expected;
};
std::ostream& operator<<(std::ostream& o, const LevelCase& c) { return o << c.path << " " << c.n; }

class Levels : public testing::TestWithParam<LevelCase> {};

// The result is the text before the nth "/" counted from 1; n one past the last separator gives
// the whole path, and a larger n or n below 1 gives "". For "/a/b/c": n=1 is "" (text before the
// leading slash), n=3 is "/a/b", n=4 is all of it, n=5 is "". "a" has no separator, so n=1 already
// gives "a".
TEST_P(Levels, TextBeforeTheNthSeparator) {
  EXPECT_EQ(DirectoryPathExtract(GetParam().path, GetParam().n), GetParam().expected)
      << GetParam().path << " n=" << GetParam().n;
}

INSTANTIATE_TEST_SUITE_P(Table, Levels,
                         testing::Values(LevelCase{"/a/b/c", 1, ""}, LevelCase{"/a/b/c", 2, "/a"},
                                         LevelCase{"/a/b/c", 3, "/a/b"}, LevelCase{"/a/b/c", 4, "/a/b/c"},
                                         LevelCase{"/a/b/c", 5, ""}, LevelCase{"/a/b/c", 9, ""},
                                         LevelCase{"/a/b/c", 0, ""}, LevelCase{"/a/b/c", -1, ""},
                                         LevelCase{"/a/b/", 4, "/a/b/"}, LevelCase{"/a/b/", 5, ""},
                                         LevelCase{"", 1, ""}, LevelCase{"a", 1, "a"}));

// DirectoryPathExtract leaves text in the global gDebugStr; this pins the text left after a call
// on "/a/b" with n=2.
TEST(DirectoryPathExtract, LeavesItsLastTraceMark) {
  DirectoryPathExtract("/a/b", 2);
  EXPECT_EQ(gDebugStr, "DPE3");
}

struct CarbonCase {
  std::string path, expected;
};
std::ostream& operator<<(std::ostream& o, const CarbonCase& c) { return o << c.path; }

class CarbonPath : public testing::TestWithParam<CarbonCase> {};

// Separators become ":" behind the volume name "Disk", unless the path starts with
// /Volumes/<name>, whose name then leads instead; "/Volumes//x" has an empty name and falls back
// to "Disk:x"; a relative path comes back unchanged, "/" gives "Disk:", and "" stays "".
TEST_P(CarbonPath, BeginsWithTheVolumeName) {
  EXPECT_EQ(CocoaToCarbonPath(GetParam().path, "Disk"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CarbonPath,
                         testing::Values(CarbonCase{"/Users/ann/Help/Guide.hlp", "Disk:Users:ann:Help:Guide.hlp"},
                                         CarbonCase{"/Volumes/Data/Help/Guide.hlp", "Data:Help:Guide.hlp"},
                                         CarbonCase{"/Volumes/Disk/Help/Guide.hlp", "Disk:Help:Guide.hlp"},
                                         CarbonCase{"/Volumes/Data", "Data"},
                                         CarbonCase{"/Volumes//x", "Disk:x"},
                                         CarbonCase{"Help/Guide.hlp", "Help/Guide.hlp"},
                                         CarbonCase{"/", "Disk:"}, CarbonCase{"", ""}));

// The ASSERT stops the test before the call if an earlier test left gDebugConsole on; with it off,
// DebugConsole still stores its text in gDebugStr.
TEST(DebugConsole, WithoutTracingOnlyKeepsTheText) {
  ASSERT_FALSE(gDebugConsole);
  DebugConsole("mark 1");
  EXPECT_EQ(gDebugStr, "mark 1");
}

}  // namespace
