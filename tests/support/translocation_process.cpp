// The quarantine repair offered by a translocated start: a program whose bundle lies below an
// "AppTranslocation" folder asks for its location; stand-in sudo and xattr programs first on PATH
// record their arguments and standard input.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/common/testkit.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const char kSudo[] = R"(#!/bin/sh
# Records its arguments (one per line of a NUL-separated file) and its standard input, then runs the
# command that follows -S.
test -e "$STUB_RECORDS/sudo.args" && touch "$STUB_RECORDS/sudo.again"
printf '%s\0' "$@" > "$STUB_RECORDS/sudo.args"
cat > "$STUB_RECORDS/sudo.stdin"
shift
exec "$@" < /dev/null
)";
const char kXattr[] = R"(#!/bin/sh
test -e "$STUB_RECORDS/xattr.args" && touch "$STUB_RECORDS/xattr.again"
printf '%s\0' "$@" > "$STUB_RECORDS/xattr.args"
)";

// Splits the NUL-separated records into words. A NUL ends each word, so empty words are kept:
// "a\0\0b\0" gives {"a", "", "b"}. Text after the last NUL is dropped. This lets the BothEmpty
// case see its empty path as the single word "".
std::vector<std::string> Words(const std::string& nulSeparated) {
  std::vector<std::string> out;
  std::string word;
  for (char c : nulSeparated) {
    if (c == '\0') {
      out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

class Translocation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The AppTranslocation component in this path is what marks the bundle as translocated.
    folder_ = sandbox_.dir / "private/var/folders/xy/T/AppTranslocation/ABC-123/d";
    Place(folder_);
    records_ = sandbox_.dir / "records";
    fs::create_directories(records_);
    sandbox_.Write("stubs/sudo", kSudo, true);
    sandbox_.Write("stubs/xattr", kXattr, true);
  }

  // Copies the built support program into a Tool.app bundle layout below the given folder and
  // points exe_ at it. A later Place moves the program Run starts. overwrite_existing lets a
  // second placement replace the first.
  void Place(const fs::path& folder) {
    fs::create_directories(folder / "Tool.app/Contents/MacOS");
    exe_ = folder / "Tool.app/Contents/MacOS/Tool";
    fs::copy_file(SUPPORT_LOCATION_APP, exe_, fs::copy_options::overwrite_existing);
  }

  testkit::RunResult Run(const std::vector<std::string>& robot, std::vector<std::string> args = {}) {
    testkit::RunOptions options;
    options.robot = robot;
    options.args = std::move(args);
    const char* path = std::getenv("PATH");
    options.env["PATH"] = (sandbox_.dir / "stubs").string() + ":" + (path ? path : "/usr/bin:/bin");
    options.env["STUB_RECORDS"] = records_.string();
    return testkit::RunInstaller(sandbox_, exe_, options);
  }

  std::string Record(const std::string& name) { return sandbox_.Read(records_ / name); }

  testkit::Sandbox sandbox_;
  fs::path folder_, exe_, records_;
};

TEST_F(Translocation, TheWindowAsDesigned) {
  // Cancel ends the window without starting anything, so the run exits 0 and its transcript holds
  // the window as shown.
  auto run = Run({"TGatekeeperTranslocationDlg: press CancelBtn"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  const json* w = run.LastWindow("TGatekeeperTranslocationDlg");
  ASSERT_NE(w, nullptr) << run.Describe();
  EXPECT_EQ((*w)["title"], "Gatekeeper Translocation Issue");
  EXPECT_EQ((*w)["width"], 600);
  EXPECT_EQ((*w)["height"], 237);
  struct Expect {
    const char* name;
    int left, top, width, height;
    const char* text;
  };
  // Each control's place, size and starting text as the window was designed; both edits start
  // empty.
  for (const Expect& e :
       {Expect{"Label2", 20, 164, 100, 20, "Application Path:"},
        Expect{"Label3", 20, 196, 100, 20, "Admin Password:"}, Expect{"AppPathEdit", 139, 163, 441, 22, ""},
        Expect{"AdminPasswordEdit", 139, 195, 147, 22, ""}, Expect{"CancelBtn", 408, 196, 80, 20, "Cancel"},
        Expect{"OKBtn", 500, 196, 80, 20, "OK"}}) {
    json c = testkit::RequireControl(*w, e.name);
    EXPECT_EQ(c["left"], e.left) << e.name;
    EXPECT_EQ(c["top"], e.top) << e.name;
    EXPECT_EQ(c["width"], e.width) << e.name;
    EXPECT_EQ(c["height"], e.height) << e.name;
    EXPECT_EQ(c["text"], e.text) << e.name;
  }
  json label = testkit::RequireControl(*w, "Label1");
  EXPECT_EQ(label["left"], 20);
  EXPECT_EQ(label["top"], 19);
  EXPECT_EQ(label["width"], 560);
  EXPECT_EQ(label["height"], 127);
  const std::string text = label["text"];
  // The explanation must start with this sentence, and later holds the two carriage returns that
  // separate its paragraphs.
  EXPECT_EQ(text.find("Gatekeeper is blocking this application"), 0u);
  EXPECT_NE(text.find("GateKeeper OS bug.  \r\rTo correct the issue, first click Cancel"), std::string::npos);
  EXPECT_NE(text.find("then click OK."), std::string::npos);
  // OK is marked both default and cancel. Cancel is cancel only.
  EXPECT_EQ(testkit::RequireControl(*w, "OKBtn")["default"], true);
  EXPECT_EQ(testkit::RequireControl(*w, "OKBtn")["cancel"], true);
  EXPECT_EQ(testkit::RequireControl(*w, "CancelBtn")["cancel"], true);
  EXPECT_EQ(testkit::RequireControl(*w, "CancelBtn")["default"], false);
  EXPECT_EQ(testkit::RequireControl(*w, "AdminPasswordEdit")["password"], true);
}

TEST_F(Translocation, CancelRunsNothingAndQuits) {
  // Values are typed into both fields before Cancel, to show that Cancel ignores them.
  auto run =
      Run({"TGatekeeperTranslocationDlg: type AppPathEdit /Applications/Tool.app, "
           "type AdminPasswordEdit secret, press CancelBtn"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_TRUE(run.All("shell").empty());
  EXPECT_TRUE(fs::is_empty(records_));
  const json* location = run.First("location");
  ASSERT_NE(location, nullptr);
  // After Cancel, the location reported is empty and the program is told to quit.
  EXPECT_EQ((*location)["path"], "");
  EXPECT_EQ((*location)["quit"], true);
}

// One row of the repair table. The name becomes the test's suffix, and pathWord may differ from
// the typed path.
struct RepairCase {
  std::string name;
  std::string path, password;  // as typed
  std::string pathWord;        // what xattr gets
};

// Prints the typed path when gtest shows a parameter in a failure message.
std::ostream& operator<<(std::ostream& o, const RepairCase& c) {
  return o << c.path;
}

class TranslocationRepair : public Translocation, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(TranslocationRepair, PasswordOnStandardInputPathAsOneWord) {
  const RepairCase& c = GetParam();
  // Typing an empty field is left out of the robot line, so BothEmpty presses OK on a window with
  // nothing typed.
  std::string line = "TGatekeeperTranslocationDlg: ";
  if (!c.path.empty()) line += "type AppPathEdit " + c.path + ", ";
  if (!c.password.empty()) line += "type AdminPasswordEdit " + c.password + ", ";
  auto run = Run({line + "press OKBtn"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  // xattr gets -r -d com.apple.quarantine and the path as a single last word. sudo gets -S, xattr
  // and those same words.
  const std::vector<std::string> removal = {"-r", "-d", "com.apple.quarantine", c.pathWord};
  std::vector<std::string> sudo = {"-S", "xattr"};
  sudo.insert(sudo.end(), removal.begin(), removal.end());
  EXPECT_EQ(Words(Record("sudo.args")), sudo);
  // The password reaches sudo only on standard input, followed by one newline. For BothEmpty that
  // input is just "\n".
  EXPECT_EQ(Record("sudo.stdin"), c.password + "\n");
  EXPECT_EQ(Words(Record("xattr.args")), removal);
  // Nothing else ran.
  EXPECT_FALSE(fs::exists(records_ / "sudo.again"));
  EXPECT_FALSE(fs::exists(records_ / "xattr.again"));
  // "pwned" in the sandbox would show that text from the ShellCharacters row had been run by a
  // shell.
  EXPECT_FALSE(fs::exists(sandbox_.dir / "pwned"));
  // A single shell event is expected, and it carries input.
  ASSERT_EQ(run.All("shell").size(), 1u) << run.Describe();
  EXPECT_EQ(run.All("shell")[0]["input"], true);
  // The password is nowhere but on the standard input.
  if (c.password.size() > 2) {
    // Only passwords longer than two characters are searched for, so the "pw" and empty rows skip
    // this. Each event is dumped with invalid UTF-8 replaced rather than thrown on, then the
    // joined text and both output streams are searched.
    std::string everything;
    for (auto& e : run.events) everything += e.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    EXPECT_EQ(everything.find(c.password), std::string::npos) << everything;
    EXPECT_EQ(run.err.find(c.password), std::string::npos);
    EXPECT_EQ(run.out.find(c.password), std::string::npos);
  }
}

// The ShellCharacters path must reach xattr unchanged. In LeadingDash, "-rf /" is handed over as
// "./-rf /", so it cannot be read as options.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslocationRepair,
    ::testing::Values(RepairCase{"Plain", "/Applications/Tool.app", "secret", "/Applications/Tool.app"},
                      RepairCase{"ShellCharacters", R"(/Applications/My "App" $HOME \n 'q'; touch pwned.app)",
                                 R"(p"w$(touch pwned) 'x' \\ `id` $USER pass)",
                                 R"(/Applications/My "App" $HOME \n 'q'; touch pwned.app)"},
                      // A path is never an option of xattr.
                      RepairCase{"LeadingDash", "-rf /", "pw", "./-rf /"},
                      RepairCase{"BothEmpty", "", "", ""}),
    [](const auto& info) { return info.param.name; });

// A robot line that goes wrong after the password is typed ends the run with the line echoed on
// stderr and in the transcript, the password left out.
TEST_F(Translocation, ARobotErrorAfterThePasswordLeavesItOut) {
  // Two robot lines that both go wrong after the password is typed. The first presses a button the
  // window does not have. The second names a YesNoDialog that never appears.
  const std::string password = "pw-hunter2-typed";
  const std::vector<std::string> lines[] = {
      {"TGatekeeperTranslocationDlg: type AppPathEdit /Applications/Tool.app, type AdminPasswordEdit " +
       password + ", press NoSuchBtn"},
      {"YesNoDialog: type AdminPasswordEdit " + password + ", press OKBtn"},
  };
  for (const auto& robot : lines) {
    SCOPED_TRACE(robot[0]);
    auto run = Run(robot);
    // A robot error ends the run with exit code 3.
    EXPECT_EQ(run.exitCode, 3) << run.Describe();
    const json* error = run.First("robot-error");
    ASSERT_NE(error, nullptr) << run.Describe();
    EXPECT_NE(run.err.find("robot line 1"), std::string::npos) << run.err;
    // The failing action is echoed on stderr with the typed text replaced by "(text hidden)".
    EXPECT_NE(run.err.find("type AdminPasswordEdit (text hidden)"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    // No transcript event may contain the password either.
    for (auto& e : run.events) EXPECT_EQ(e.dump().find(password), std::string::npos) << e.dump();
    EXPECT_TRUE(fs::is_empty(records_)) << "nothing ran";
  }
}

TEST_F(Translocation, ReturnAnswersOK) {
  // Return triggers OK, the default button, even though no path is typed.
  auto run = Run({"TGatekeeperTranslocationDlg: type AdminPasswordEdit pw, key Return"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  // That sudo received the password shows the repair ran.
  EXPECT_EQ(Record("sudo.stdin"), "pw\n");
}

TEST_F(Translocation, SwitchedOffNoWindow) {
  // With --ignore, the translocated bundle gets no window and reports its real folder.
  auto run = Run({}, {"--ignore"});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.LastWindow("TGatekeeperTranslocationDlg"), nullptr);
  const json* location = run.First("location");
  ASSERT_NE(location, nullptr) << run.Describe();
  // The location is the folder holding Tool.app, ending with "/".
  EXPECT_EQ((*location)["path"], folder_.string() + "/");
  EXPECT_TRUE(fs::is_empty(records_));
}

TEST_F(Translocation, OrdinaryPlaceNoWindow) {
  // Placing the bundle again under a folder with no AppTranslocation component makes exe_ point
  // there, so no window is expected.
  Place(sandbox_.dir / "Applications");
  auto run = Run({});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  const json* location = run.First("location");
  ASSERT_NE(location, nullptr) << run.Describe();
  EXPECT_EQ((*location)["path"], (sandbox_.dir / "Applications").string() + "/");
}

}  // namespace
