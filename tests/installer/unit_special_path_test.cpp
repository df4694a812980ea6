// Path prefixes of configured programs, and the execute-before step when nothing is to be started.
#include <gtest/gtest.h>

#include "installer/TarvStubWindow.h"
#include "support/ViewConst.h"

namespace {

class SpecialPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::Clipboard().SetText("untouched");
    w.fTargetFolder = "Product";
  }
  std::string Clip() { return fw::Clipboard().Text(); }
  TarvStubWindow w;
};

TEST_F(SpecialPaths, EachPrefixResolvesAndTellsTheProgramWhereTheInstallerLies) {
  const std::string installer = ViewConst::GetApplicationPath();
  const std::string home = fw::SpecialFolder::UserHome()->NativePath();
  const struct {
    std::string in, resolved, clipboard;
  } cases[] = {
      {"UserAccount/Library/Tool.app", home + "/Library/Tool.app", installer + "Library/Tool.app"},
      {"InstallFolder/Tool.app", "Product/Tool.app", installer + "Tool.app"},
      {"FixedPath//opt/Tool.app", "/opt/Tool.app", installer + "/opt/Tool.app"},
      {"SetupFolder/Tools/Tool.app", installer + "Tools/Tool.app", installer + "Tools/Tool.app"},
      {"useraccount/x", home + "/x", installer + "x"},  // prefixes ignore case
      // a resolved text that itself begins with a later prefix resolves again
      {"FixedPath/SetupFolder/x", installer + "x", installer + "x"},
  };
  for (const auto& c : cases) {
    fw::Clipboard().SetText("untouched");
    std::string path = c.in;
    EXPECT_TRUE(w.SpecialPath(path)) << c.in;
    EXPECT_EQ(path, c.resolved) << c.in;
    EXPECT_EQ(Clip(), c.clipboard) << c.in;
  }
}

TEST_F(SpecialPaths, PlainNamesStayAsTheyAre) {
  for (const std::string in : {"Tool.app", "", "Tools/UserAccount/x", "/Applications/Tool.app"}) {
    std::string path = in;
    EXPECT_FALSE(w.SpecialPath(path)) << in;
    EXPECT_EQ(path, in);
    EXPECT_EQ(Clip(), "untouched") << in;
  }
}

TEST_F(SpecialPaths, NoProgramConfiguredLeavesClipboardAndWindowAlone) {
  w.fExecuteBeforeName.clear();
  EXPECT_TRUE(w.DoExecuteBefore());
  EXPECT_EQ(Clip(), "untouched");
  EXPECT_TRUE(w.Visible());
}

TEST_F(SpecialPaths, ProgramAtAPathThatNamesNothingIsNotStarted) {
  // During start-up the install folder is only the configured name: a relative path.
  for (const std::string name : {"InstallFolder/Tool.app", "FixedPath/relative/Tool", "UserAccount/NoSuchTool.app"}) {
    w.fExecuteBeforeName = name;
    EXPECT_TRUE(w.DoExecuteBefore()) << name;
    EXPECT_TRUE(w.Visible()) << name;
    EXPECT_NE(w.fExecuteBeforeName, name);  // the resolved path is kept
  }
}

}  // namespace
