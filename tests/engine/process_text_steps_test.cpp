// The notes, agreement and information texts of a real installer run: which window, its title,
// buttons and height, and whether the installation goes on.
#include <cctype>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

// Adds nothing to EngineProcess; it only gives the text-step tests their own suite, with the base
// fixture's helpers such as Make, Run and the sandbox.
class TextSteps : public EngineProcess {};

// What a text step's window should look like.
struct Shown {
  const char* cls;
  const char* title;
  const char* quitCaption;  // nullptr: the Quit button is hidden
  // The control that accepts the text: OKBtn on the plain window, ContinueBtn on the HTML dialog
  // in every case below.
  const char* acceptName;
  const char* acceptCaption;
  // Expected window height: in these cases 210 for short plain notes, 410 for the plain window
  // otherwise and 511 for the HTML dialog.
  int height;
};

// Checks class, title and height, then that QuitBtn and the accept control are both described;
// Quit is compared by visibility and, only while shown, by caption, and the accept control must
// carry its caption and be the window's default button.
void ExpectWindow(const json& w, const Shown& s) {
  EXPECT_EQ(w.value("class", ""), s.cls);
  EXPECT_EQ(w.value("title", ""), s.title);
  EXPECT_EQ(w.value("height", 0), s.height);
  const json* quit = testkit::ControlOf(w, "QuitBtn");
  const json* accept = testkit::ControlOf(w, s.acceptName);
  // An ASSERT in a void function returns from it, so a missing control ends this check before
  // either pointer is dereferenced.
  ASSERT_TRUE(quit && accept) << w.dump();
  // A description without "visible" counts as shown, so a hidden Quit button passes only when the
  // window reports it hidden.
  EXPECT_EQ(quit->value("visible", true), s.quitCaption != nullptr);
  if (s.quitCaption) {
    EXPECT_EQ(quit->value("text", ""), s.quitCaption);
  }
  EXPECT_EQ(accept->value("text", ""), s.acceptCaption);
  EXPECT_TRUE(accept->value("default", false));
}

// The dialogs shown, in order, each as last described before it was hidden.
std::vector<json> Dialogs(const testkit::RunResult& r) {
  std::vector<json> out;
  bool open = false;
  for (const json& e : r.events) {
    const std::string event = e.value("event", ""), cls = e.value("class", "");
    if (cls.empty() || cls == "TarvStubWindow") continue;
    if (event == "hide") {
      open = false;
    } else if (event == "window" && e.value("visible", true)) {
      if (open)
        out.back() = e;
      else
        out.push_back(e);
      open = true;
    }
  }
  return out;
}

// Carries the <HTML> tag, which is what selects the HTML dialog; the {"html": ...} form alone does
// not, as the tag test below shows.
const std::string kHtml = "<HTML><body><p>Read this first.</p></body></HTML>";

// Fields go into the bundle, answers follow the Install press, shown lists the dialogs expected in
// order, and installs tells whether readme.txt must end up in the Applications folder.
struct TextCase {
  const char* what;
  json fields;
  std::vector<std::string> answers;  // after Install
  std::vector<Shown> shown;
  bool installs;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }
};

// The height step lies between 499 plain characters (210) and 500 (400 + 10 = 410). Declined notes
// skip the agreement, so only one dialog is expected. In fLabels as read here, index 1 replaces
// Quit, 4 the notes' accept caption, 5 the HTML agreement's, 7 the agreement title and 25 the
// notes title; empty entries keep the default.
const TextCase kTextCases[] = {
    {"no texts", json::object(), {}, {}, true},
    {"short plain notes accepted",
     {{"fPreInstallNotes", "Close other programs.\nThen go on."}},
     {"LicenseAgreementWindow: press OKBtn"},
     {{"LicenseAgreementWindow", "Pre-Installation Notes", "Quit", "OKBtn", "OK", 210}},
     true},
    {"499 plain characters lower the window",
     {{"fPreInstallNotes", std::string(499, 'n')}},
     {"LicenseAgreementWindow: key Return"},
     {{"LicenseAgreementWindow", "Pre-Installation Notes", "Quit", "OKBtn", "OK", 210}},
     true},
    {"500 plain characters keep the designed height",
     {{"fPreInstallNotes", std::string(500, 'n')}},
     {"LicenseAgreementWindow: press OKBtn"},
     {{"LicenseAgreementWindow", "Pre-Installation Notes", "Quit", "OKBtn", "OK", 410}},
     true},
    {"plain notes declined: no agreement",
     {{"fPreInstallNotes", "Notes"}, {"fAgreement", "Terms"}},
     {"LicenseAgreementWindow: press QuitBtn"},
     {{"LicenseAgreementWindow", "Pre-Installation Notes", "Quit", "OKBtn", "OK", 210}},
     false},
    {"HTML notes accepted",
     {{"fPreInstallNotes", {{"html", kHtml}}}},
     {"TMessageHTMLDlg: press ContinueBtn"},
     {{"TMessageHTMLDlg", "Pre-Installation Notes", "Quit", "ContinueBtn", "I Agree", 511}},
     true},
    {"HTML notes declined with Escape",
     {{"fPreInstallNotes", {{"html", kHtml}}}, {"fAgreement", "Terms"}},
     {"TMessageHTMLDlg: key Escape"},
     {{"TMessageHTMLDlg", "Pre-Installation Notes", "Quit", "ContinueBtn", "I Agree", 511}},
     false},
    {"short plain agreement keeps the designed height",
     {{"fAgreement", "Terms"}},
     {"LicenseAgreementWindow: press OKBtn"},
     {{"LicenseAgreementWindow", "License Agreement", "Quit", "OKBtn", "I Agree", 410}},
     true},
    {"plain agreement declined",
     {{"fAgreement", "Terms"}},
     {"LicenseAgreementWindow: press QuitBtn"},
     {{"LicenseAgreementWindow", "License Agreement", "Quit", "OKBtn", "I Agree", 410}},
     false},
    {"HTML agreement accepted with Return",
     {{"fAgreement", {{"html", kHtml}}}},
     {"TMessageHTMLDlg: key Return"},
     {{"TMessageHTMLDlg", "License Agreement", "Quit", "ContinueBtn", "I Agree", 511}},
     true},
    {"HTML agreement declined",
     {{"fAgreement", {{"html", kHtml}}}},
     {"TMessageHTMLDlg: press QuitBtn"},
     {{"TMessageHTMLDlg", "License Agreement", "Quit", "ContinueBtn", "I Agree", 511}},
     false},
    {"notes accepted, agreement declined",
     {{"fPreInstallNotes", "Notes"}, {"fAgreement", {{"html", kHtml}}}},
     {"LicenseAgreementWindow: press OKBtn", "TMessageHTMLDlg: press QuitBtn"},
     {{"LicenseAgreementWindow", "Pre-Installation Notes", "Quit", "OKBtn", "OK", 210},
      {"TMessageHTMLDlg", "License Agreement", "Quit", "ContinueBtn", "I Agree", 511}},
     false},
    {"both accepted, notes first",
     {{"fPreInstallNotes", {{"html", kHtml}}}, {"fAgreement", "Terms"}},
     {"TMessageHTMLDlg: press ContinueBtn", "LicenseAgreementWindow: press OKBtn"},
     {{"TMessageHTMLDlg", "Pre-Installation Notes", "Quit", "ContinueBtn", "I Agree", 511},
      {"LicenseAgreementWindow", "License Agreement", "Quit", "OKBtn", "I Agree", 410}},
     true},
    {"custom texts",
     {{"fPreInstallNotes", "Notes"},
      {"fAgreement", {{"html", kHtml}}},
      {"fLabels", {"", "Leave", "", "", "Proceed", "Accept", "", "EULA", "", "", "", "", "", "", "", "", "", "", "",
                   "", "", "", "", "", "", "Before you start"}}},
     {"LicenseAgreementWindow: press OKBtn", "TMessageHTMLDlg: press ContinueBtn"},
     {{"LicenseAgreementWindow", "Before you start", "Leave", "OKBtn", "Proceed", 210},
      {"TMessageHTMLDlg", "EULA", "Leave", "ContinueBtn", "Accept", 511}},
     true},
    {"custom accept text on HTML notes",
     {{"fPreInstallNotes", {{"html", kHtml}}}, {"fLabels", {"", "", "", "", "Proceed"}}},
     {"TMessageHTMLDlg: press ContinueBtn"},
     {{"TMessageHTMLDlg", "Pre-Installation Notes", "Quit", "ContinueBtn", "Proceed", 511}},
     true},
};

// "notes accepted, agreement declined" -> "NotesAcceptedAgreementDeclined"
std::string CaseName(const std::string& what) {
  // Makes a gtest-valid name: each run of non-alphanumeric characters is dropped and the next
  // character upper-cased, as is the first; digits pass unchanged, so "499 plain characters lower
  // the window" gives "499PlainCharactersLowerTheWindow". The unsigned char casts keep isalnum and
  // toupper defined for bytes above 127.
  std::string name;
  bool upper = true;
  for (char ch : what) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return name;
}

class TextStepForms : public TextSteps, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextStepForms, EachFormOfNotesAndAgreementWithItsAnswer) {
  const TextCase& c = GetParam();
  json fields = c.fields;
  // Installs into the sandbox's Applications folder, where the readme.txt check below looks.
  fields["fApplicationFolder"] = true;
  const testkit::Bundle b = Make(fields);
  std::vector<std::string> robot = {kInstall};
  robot.insert(robot.end(), c.answers.begin(), c.answers.end());
  const testkit::RunResult r = Run(b, robot);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();

  const std::vector<json> dialogs = Dialogs(r);
  // A dialog too many, such as an agreement after declined notes, fails here before any window is
  // compared.
  ASSERT_EQ(dialogs.size(), c.shown.size()) << r.Describe();
  for (size_t i = 0; i < dialogs.size(); ++i) ExpectWindow(dialogs[i], c.shown[i]);

  EXPECT_EQ(fs::exists(sb().applications / "Product" / "readme.txt"), c.installs) << r.Describe();
  // No archive may be left beside the installation, whether the texts were accepted or declined.
  EXPECT_FALSE(fs::exists(sb().applications / "Product.zip"));
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();

  // The Install button is greyed out from the press on, also when the notes or the agreement are
  // declined: every later description of the main window shows it disabled.
  const int pressed =
      r.IndexOf("robot", [](const json& e) { return e.value("action", "") == "press InstallBtn"; });
  // IndexOf answers a negative index when no press is found; the assert stops the test before that
  // value is turned into a size_t.
  ASSERT_GE(pressed, 0) << r.Describe();
  int described = 0;
  for (size_t i = size_t(pressed) + 1; i < r.events.size(); ++i) {
    const json& e = r.events[i];
    if (e.value("event", "") == "window" && e.value("class", "") == "TarvStubWindow") {
      ++described;
      EXPECT_FALSE(Control(e, "InstallBtn").value("enabled", true)) << e.dump();
    }
  }
  // Without at least one later description, the loop above would check nothing and the test would
  // pass vacuously.
  EXPECT_GE(described, 1) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Texts, TextStepForms, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return CaseName(i.param.what); });

// Three forms of notes: plain text with the tag in its middle still gets the HTML dialog, the HTML
// form without the tag gets the plain window, and in each case the text reaches the chosen control
// unchanged.
TEST_F(TextSteps, TheHtmlTagDecidesTheWindowAndTheTextIsShownWhole) {
  const struct {
    const char* what;
    json notes;
    const char* cls;
    const char* control;
    const char* shown;
  } cases[] = {
      {"plain text with the tag in its middle", "Read <html> this", "TMessageHTMLDlg", "MyHTMLViewer",
       "Read <html> this"},
      {"HTML form without the tag", {{"html", "<body>no tag</body>"}}, "LicenseAgreementWindow", "AgreementEdit",
       "<body>no tag</body>"},
      {"plain lines", "First line\nSecond line", "LicenseAgreementWindow", "AgreementEdit",
       "First line\nSecond line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own sandbox, named by its index 0, 1 or 2, so no installation from an
    // earlier case is seen.
    FreshSandbox(TestName() + "-" + std::to_string(&c - cases));
    const testkit::Bundle b = Make({{"fPreInstallNotes", c.notes}, {"fApplicationFolder", true}});
    // The HTML dialog accepts with ContinueBtn and the plain window with OKBtn.
    const std::string accept = std::string(c.cls) + (std::string(c.cls) == "TMessageHTMLDlg" ? ": press ContinueBtn" : ": press OKBtn");
    const testkit::RunResult r = Run(b, {kInstall, accept});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    const json* w = r.LastWindow(c.cls);
    ASSERT_NE(w, nullptr) << r.Describe();
    EXPECT_EQ(Control(*w, c.control).value("text", ""), c.shown);
    ExpectInstalled(sb().applications / "Product");
  }
}

// Short notes give a 210-high window: the edit runs from top 14 to 158 (14 + 144), and both
// buttons sit at 170, leaving 40 below them.
TEST_F(TextSteps, ShortNotesLowerTheWindowAndItsControlsFollow) {
  const testkit::Bundle b = Make({{"fPreInstallNotes", "Short"}, {"fApplicationFolder", true}});
  const testkit::RunResult r = Run(b, {kInstall, "LicenseAgreementWindow: press OKBtn"});
  const json* w = r.LastWindow("LicenseAgreementWindow");
  ASSERT_NE(w, nullptr) << r.Describe();
  EXPECT_EQ(w->value("width", 0), 690);
  EXPECT_EQ(w->value("height", 0), 210);
  const json edit = Control(*w, "AgreementEdit");
  EXPECT_EQ(edit.value("left", 0), 20);
  EXPECT_EQ(edit.value("top", 0), 14);
  EXPECT_EQ(edit.value("width", 0), 650);
  EXPECT_EQ(edit.value("height", 0), 144);
  EXPECT_EQ(Control(*w, "QuitBtn").value("top", 0), 170);
  EXPECT_EQ(Control(*w, "QuitBtn").value("left", 0), 498);
  EXPECT_EQ(Control(*w, "OKBtn").value("top", 0), 170);
  EXPECT_EQ(Control(*w, "OKBtn").value("left", 0), 590);
  // Quit is not the cancel button, so Escape does not decline the plain window.
  EXPECT_FALSE(Control(*w, "QuitBtn").value("cancel", true));
}

// Each form of the information text is opened twice from the main window and closed each time; the
// text window hides Quit (nullptr), and a later Install must still complete.
TEST_F(TextSteps, InfoButtonShowsItsTextAndLeavesTheWindowAsItWas) {
  const struct {
    const char* what;
    json info;
    std::vector<std::string> labels;
    const char* cls;
    std::vector<std::string> answers;  // closing the text window
    Shown shown;
  } cases[] = {
      {"plain", "About this product", {}, "LicenseAgreementWindow",
       // Escape does nothing here: the window has no cancel button.
       {"LicenseAgreementWindow: key Escape", "LicenseAgreementWindow: press OKBtn"},
       {"LicenseAgreementWindow", "Information", nullptr, "OKBtn", "OK", 410}},
      {"HTML", {{"html", kHtml}}, {}, "TMessageHTMLDlg", {"TMessageHTMLDlg: key Return"},
       {"TMessageHTMLDlg", "Information", nullptr, "ContinueBtn", "OK", 511}},
      {"custom texts", "About", {"", "Leave", "", "", "Close", "", "", "", "About us"}, "LicenseAgreementWindow",
       {"LicenseAgreementWindow: press OKBtn"},
       {"LicenseAgreementWindow", "About us", nullptr, "OKBtn", "Close", 410}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSandbox(TestName() + "-" + std::to_string(&c - cases));
    json fields = {{"fInfo", c.info}, {"fApplicationFolder", true}};
    // fLabels is set only when a case has labels, so the other cases keep the default texts.
    if (!c.labels.empty()) fields["fLabels"] = c.labels;
    const testkit::Bundle b = Make(fields);
    // Info twice, then Install: the main window answers as before.
    std::vector<std::string> robot = {"TarvStubWindow: press InfoBtn"};
    robot.insert(robot.end(), c.answers.begin(), c.answers.end());
    robot.push_back("TarvStubWindow: press InfoBtn");
    robot.insert(robot.end(), c.answers.begin(), c.answers.end());
    robot.push_back(kInstall);
    const testkit::RunResult r = Run(b, robot);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<json> dialogs = Dialogs(r);
    // Exactly one dialog per press of InfoBtn; the Install that follows must show none.
    ASSERT_EQ(dialogs.size(), 2u) << r.Describe();
    for (const json& d : dialogs) ExpectWindow(d, c.shown);
    ExpectInstalled(sb().applications / "Product");
  }
}

}  // namespace
}  // namespace engine_test
