// Where the installer runs from, and the request to come to the front.
#include <gtest/gtest.h>

#include "support/BundleLayout.h"
#include "support/Security.h"
#include "support/ViewConst.h"
#include "support/platform/Application.h"
#include "support/platform/BundlePath.h"
#include "support/platform/Testing.h"

using namespace ViewConst;

namespace {

struct LocationCase {
  std::string executable, folder;
};

std::ostream& operator<<(std::ostream& o, const LocationCase& c) {
  return o << c.executable;
}

class Location : public testing::TestWithParam<LocationCase> {};

TEST_P(Location, FolderHoldingTheBundle) {
  EXPECT_EQ(ApplicationPathOf(GetParam().executable), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Location,
    testing::Values(
        LocationCase{"/Applications/Product Installer.app/Contents/MacOS/Product Installer",
                     "/Applications/"},
        // The last "/Contents" is the bundle's own.
        LocationCase{"/Volumes/CD/Contents/Product Installer.app/Contents/MacOS/x", "/Volumes/CD/Contents/"},
        LocationCase{"/a/Contents/b/Contents/c/Setup.app/Contents/MacOS/Setup", "/a/Contents/b/Contents/c/"},
        LocationCase{"/Users/ann/Setup.app/contents/MacOS/Setup", "/Users/ann/"},
        LocationCase{"/private/var/folders/xy/T/AppTranslocation/ABC/d/Setup.app/Contents/MacOS/Setup",
                     "/private/var/folders/xy/T/AppTranslocation/ABC/d/"},
        LocationCase{"/Setup.app/Contents/MacOS/Setup", "/"},
        // Outside any bundle: the executable's own folder.
        LocationCase{"/opt/tarvstub/bin/tarvstub", "/opt/tarvstub/bin/"}));

struct LayoutCase {
  std::string executable;
  bundle::ContentsMark mark;
  std::string bundle, resources, folder;  // bundle empty: not found
};

std::ostream& operator<<(std::ostream& o, const LayoutCase& c) {
  return o << c.executable << (c.mark == bundle::ContentsMark::First ? " (first)" : " (last)");
}

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PartsOfTheBundle) {
  const LayoutCase& c = GetParam();
  const bundle::Layout layout = bundle::LayoutOf(c.executable, c.mark);
  ASSERT_EQ(layout.found, !c.bundle.empty());
  if (!layout.found) {
    EXPECT_EQ(layout.payload, "");
    EXPECT_EQ(bundle::PiecePath(layout, 2), "");
    return;
  }
  EXPECT_EQ(layout.bundle, c.bundle);
  EXPECT_EQ(layout.resources, c.resources);
  EXPECT_EQ(layout.payload, c.resources + "Data2");
  EXPECT_EQ(layout.firstPiece, c.resources + "Data#1");
  EXPECT_EQ(layout.folder, c.folder);
  EXPECT_EQ(bundle::PiecePath(layout, 2), c.folder + "Data#2");
  EXPECT_EQ(bundle::LastPiecePath(layout), c.folder + "Data#End");
  // The folder answered for the last mark is the application path itself.
  if (c.mark == bundle::ContentsMark::Last) {
    EXPECT_EQ(layout.folder, ApplicationPathOf(c.executable));
  }
}

using bundle::ContentsMark;
INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    testing::Values(
        LayoutCase{"/Applications/P I.app/Contents/MacOS/P I", ContentsMark::First, "/Applications/P I.app",
                   "/Applications/P I.app/Contents/Resources/", "/Applications/"},
        LayoutCase{"/Applications/P I.app/Contents/MacOS/P I", ContentsMark::Last, "/Applications/P I.app",
                   "/Applications/P I.app/Contents/Resources/", "/Applications/"},
        // Inside a folder named Contents the two marks part: the first names the outer folder.
        LayoutCase{"/CD/Contents/Setup.app/Contents/MacOS/x", ContentsMark::First, "/CD",
                   "/CD/Contents/Resources/", "/"},
        LayoutCase{"/CD/Contents/Setup.app/Contents/MacOS/x", ContentsMark::Last, "/CD/Contents/Setup.app",
                   "/CD/Contents/Setup.app/Contents/Resources/", "/CD/Contents/"},
        // The search ignores case; the path keeps its own spelling.
        LayoutCase{"/u/Setup.app/contents/MacOS/Setup", ContentsMark::First, "/u/Setup.app",
                   "/u/Setup.app/contents/Resources/", "/u/"},
        LayoutCase{"/opt/bin/tarvstub", ContentsMark::First, "", "", ""},
        LayoutCase{"/opt/bin/tarvstub", ContentsMark::Last, "", "", ""}));

// The framework's own reading of its bundle (its default folder, its module loader, the program's
// name): only the bundle whose Contents/MacOS holds the executable, whole levels, exact names.
struct HoldingCase {
  std::string executable, bundle;  // bundle empty: none
};

std::ostream& operator<<(std::ostream& o, const HoldingCase& c) {
  return o << c.executable;
}

class Holding : public testing::TestWithParam<HoldingCase> {};

TEST_P(Holding, BundleWhoseMacOSFolderHoldsTheExecutable) {
  const fw::BundlePath found = fw::BundleHolding(GetParam().executable);
  EXPECT_EQ(found.found, !GetParam().bundle.empty());
  EXPECT_EQ(found.bundle, GetParam().bundle);
  EXPECT_EQ(found.contents, GetParam().bundle.empty() ? "" : GetParam().bundle + "/Contents");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Holding,
    testing::Values(
        HoldingCase{"/Applications/P I.app/Contents/MacOS/P I", "/Applications/P I.app"},
        HoldingCase{"/CD/Contents/Setup.app/Contents/MacOS/x", "/CD/Contents/Setup.app"},
        HoldingCase{"/X/Plain/Contents/MacOS/x", "/X/Plain"},
        HoldingCase{"/Setup.app/Contents/MacOS/Setup", "/Setup.app"},
        // Names that merely hold "contents", in any case, at any level: nobody's bundle.
        HoldingCase{"/X/contentsY/bin/tarvstub", ""}, HoldingCase{"/X/Setup.app/contents/MacOS/Setup", ""},
        HoldingCase{"/X/Setup.app/Contents/macos/Setup", ""}, HoldingCase{"/X/Contents.d/MacOS/x", ""},
        HoldingCase{"/X/MyContents/MacOS/x", ""}, HoldingCase{"/X/Setup.app/Contents/MacOSX/x", ""},
        HoldingCase{"/X/Setup.app/Contents/MacOS/sub/x", ""}, HoldingCase{"/X/Contents/MacOS.app/x", ""},
        // Levels that are no names, and no level for the bundle.
        HoldingCase{"/Contents/MacOS/x", ""}, HoldingCase{"//Contents/MacOS/x", ""},
        HoldingCase{"/X/../Contents/MacOS/x", ""}, HoldingCase{"/X/./Contents/MacOS/x", ""},
        HoldingCase{"/X/B.app/Contents/MacOS/", ""}, HoldingCase{"/X/B.app/Contents/MacOS/..", ""},
        HoldingCase{"X/B.app/Contents/MacOS/x", ""}, HoldingCase{"/opt/bin/tarvstub", ""},
        HoldingCase{"", ""}));

TEST(Location, RunningExecutable) {
  EXPECT_EQ(GetApplicationPath(), "");  // no application object yet
  fw::Application app;
  std::string path = GetApplicationPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  EXPECT_EQ(path, ApplicationPathOf(app.ExecutableFile()->NativePath()));
}

TEST(Front, RequestIsRecorded) {
  fw::testing::Session session;
  Security::MyProcessToTop();
  EXPECT_EQ(session.Events("front").size(), 1u);
}

}  // namespace
