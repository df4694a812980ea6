// Where the installer runs from, and the request to come to the front.
#include <gtest/gtest.h>

#include "support/Security.h"
#include "support/ViewConst.h"
#include "support/platform/Application.h"
#include "support/platform/Testing.h"

using namespace ViewConst;

namespace {

struct LocationCase {
  std::string executable, folder;
};

std::ostream& operator<<(std::ostream& o, const LocationCase& c) { return o << c.executable; }

class Location : public testing::TestWithParam<LocationCase> {};

TEST_P(Location, FolderHoldingTheBundle) { EXPECT_EQ(ApplicationPathOf(GetParam().executable), GetParam().folder); }

INSTANTIATE_TEST_SUITE_P(
    Table, Location,
    testing::Values(
        LocationCase{"/Applications/Product Installer.app/Contents/MacOS/Product Installer", "/Applications/"},
        // The last "/Contents" is the bundle's own.
        LocationCase{"/Volumes/CD/Contents/Product Installer.app/Contents/MacOS/x", "/Volumes/CD/Contents/"},
        LocationCase{"/a/Contents/b/Contents/c/Setup.app/Contents/MacOS/Setup", "/a/Contents/b/Contents/c/"},
        LocationCase{"/Users/ann/Setup.app/contents/MacOS/Setup", "/Users/ann/"},
        LocationCase{"/private/var/folders/xy/T/AppTranslocation/ABC/d/Setup.app/Contents/MacOS/Setup",
                     "/private/var/folders/xy/T/AppTranslocation/ABC/d/"},
        LocationCase{"/Setup.app/Contents/MacOS/Setup", "/"},
        // Outside any bundle: the executable's own folder.
        LocationCase{"/opt/tarvstub/bin/tarvstub", "/opt/tarvstub/bin/"}));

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
