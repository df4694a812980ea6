// The real installer in a real bundle: its designed window, Quit by button and menu, the link, and a
// robot that answers the wrong window.
#include "tests/installer/process_fixture.h"

namespace installer_test {
namespace {

class MainWindowProcess : public InstallerProcess {};

TEST_F(MainWindowProcess, DesignedWindowAndQuitButton) {
  const testkit::Bundle b = Make(json::object());
  // Runs the bundle with a robot script of a single answer, kQuit; the exit code must be 0 before
  // the window checks mean anything, so a failure stops here and prints the run's description.
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json w = MainWindow(r);
  EXPECT_EQ(w.value("title", ""), "Install");
  EXPECT_EQ(w.value("width", 0), 396);
  EXPECT_EQ(w.value("height", 0), 238);

  // One row per control in the window's designed geometry; a null text skips the text check, which
  // the progress bar and both canvases use.
  const struct {
    const char* name;
    int left, top, width, height;
    bool visible;
    const char* text;
  } expected[] = {
      {"QuitBtn", 204, 198, 80, 20, true, "Quit"},         {"InstallBtn", 296, 198, 80, 20, true, "Install"},
      {"MessageLabel", 96, 14, 204, 77, true, ""},         {"ProgressBar1", 37, 198, 155, 20, false, nullptr},
      {"URLLabel", 20, 104, 356, 20, false, "URL"},        {"PictureCanvas", 20, 12, 64, 64, false, nullptr},
      {"LogoCanvas", 312, 12, 64, 64, false, nullptr},     {"CopyrightLabel", 20, 226, 356, 12, false, ""},
      {"InfoBtn", 20, 198, 80, 20, false, "Info"},
  };
  for (const auto& e : expected) {
    const json c = Control(w, e.name);
    EXPECT_EQ(c.value("left", -1), e.left) << e.name;
    EXPECT_EQ(c.value("top", -1), e.top) << e.name;
    EXPECT_EQ(c.value("width", -1), e.width) << e.name;
    EXPECT_EQ(c.value("height", -1), e.height) << e.name;
    // The default is the opposite of the expected value, so a control with no visible key fails
    // rather than passing by accident; the other keys default to -1 or "?" for the same reason.
    EXPECT_EQ(c.value("visible", !e.visible), e.visible) << e.name;
    if (e.text) {
      EXPECT_EQ(c.value("text", std::string("?")), e.text) << e.name;
    }
  }
  EXPECT_TRUE(Control(w, "InstallBtn").value("default", false));
  // A plain quit must leave no recorded messages.
  EXPECT_TRUE(r.Messages().empty());
  const json* exit = r.Last("exit");
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(exit, nullptr) << r.Describe();
  EXPECT_EQ(exit->value("code", -1), 0);
}

TEST_F(MainWindowProcess, QuitFromTheFileMenu) {
  const testkit::Bundle b = Make(json::object());
  // The robot answers the main window by choosing FileQuit from its menu instead of clicking the
  // Quit button; the run must still end with code 0.
  const testkit::RunResult r = Run(b, {"TarvStubWindow: menu FileQuit"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.LastWindow("TarvStubWindow"), nullptr);
}

struct Link {
  const char* name;
  const char* actual;
  const char* displayed;
  const char* shown;   // the link's text
  const char* opened;  // nullptr: nothing is opened
  // Lets gtest print a parameter by its case name instead of its raw bytes.
  friend void PrintTo(const Link& c, std::ostream* os) { *os << c.name; }
};

const Link kLinks[] = {
    {"AddressWithoutScheme", "www.example.com", "", "www.example.com", "http://www.example.com"},
    {"SchemeInCapitals", "HTTPS://example.com/x", "Example", "Example", "HTTPS://example.com/x"},
    {"SchemeWordInsideThePath", "example.com/http-guide", "", "example.com/http-guide", "example.com/http-guide"},
    {"OnlyAText", "", "Only a text", "Only a text", nullptr},
};

class MainWindowLinks : public MainWindowProcess, public ::testing::WithParamInterface<Link> {};

TEST_P(MainWindowLinks, LinkOpensItsAddress) {
  const Link& c = GetParam();
  const testkit::Bundle b = Make({{"fURLActual", c.actual}, {"fURLDisplayed", c.displayed}});
  // Clicks the link before quitting, so a case that opens an address records exactly one url
  // entry.
  const testkit::RunResult r = Run(b, {"TarvStubWindow: click URLLabel", kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json link = Control(MainWindow(r), "URLLabel");
  EXPECT_TRUE(link.value("visible", false));
  EXPECT_EQ(link.value("text", ""), c.shown);
  const std::vector<json> urls = r.All("url");
  if (c.opened) {
    ASSERT_EQ(urls.size(), 1u) << r.Describe();
    EXPECT_EQ(urls[0].value("url", ""), c.opened);
  } else {
    EXPECT_TRUE(urls.empty()) << r.Describe();
  }
}

// Test names come from the case names, which gtest requires to be letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Configured, MainWindowLinks, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<Link>& i) { return std::string(i.param.name); });

TEST_F(MainWindowProcess, NoLinkConfiguredKeepsTheLinkHidden) {
  const testkit::Bundle b = Make(json::object());
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json link = Control(MainWindow(r), "URLLabel");
  EXPECT_FALSE(link.value("visible", true));
  // Even while hidden, the label keeps its designed placeholder text.
  EXPECT_EQ(link.value("text", ""), "URL");
}

// Robot scripts with no answer for the main window: none at all, or one for another window only.
struct UnansweredCase {
  const char* name;
  std::vector<std::string> robot;
};
class RobotWithoutAFittingAnswer : public InstallerProcess,
                                   public ::testing::WithParamInterface<UnansweredCase> {};

// With no answer fitting the main window, the run must end with exit code 3 and an error output
// that names TarvStubWindow.
TEST_P(RobotWithoutAFittingAnswer, EndsTheRunClearly) {
  const testkit::Bundle b = Make(json::object());
  const testkit::RunResult r = Run(b, GetParam().robot);
  EXPECT_EQ(r.exitCode, 3) << r.Describe();
  EXPECT_NE(r.err.find("TarvStubWindow"), std::string::npos) << r.err;
}

// The two ways to leave the main window unanswered: an empty script, and a script whose only line
// answers MessageModal.
INSTANTIATE_TEST_SUITE_P(
    Table, RobotWithoutAFittingAnswer,
    ::testing::Values(UnansweredCase{"EmptyScript", {}},
                      UnansweredCase{"AnswerForAnotherWindow", {"MessageModal: key Return"}}),
    [](const ::testing::TestParamInfo<UnansweredCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace installer_test
