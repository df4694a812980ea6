// The start-up of the real installer: configuration, window set-up, requirement checks, the write test
// in Applications and the refusal of a start from inside the temporary folder.
#include <unistd.h>

#include "tests/installer/process_fixture.h"

namespace installer_test {
namespace {

class StartupProcess : public InstallerProcess {};

const std::string kAdminMessage = "Cannot Install\n\nAn Administrator account is required to run this installer.";
const std::string kDownloadsMessage = "Drag the installer out of the Downloads folder before running it.";

// The settings file of the bundle, empty or not there at all.
struct DataCase {
  const char* name;
  bool remove;  // no file at all, rather than an empty one
};
class StartupWithoutData : public InstallerProcess, public ::testing::WithParamInterface<DataCase> {};

TEST_P(StartupWithoutData, EndsWithInstallationFailed) {
  const DataCase& c = GetParam();
  json extra = json::object();
  if (!c.remove) extra["data_bytes"] = sb.Write("empty.bin", "").string();
  // A custom text for the failure is not read yet when the failure is reported.
  const testkit::Bundle b =
      Make({{"fLabels", json::array({"", "", "", "", "", "", "", "", "", "", "", "", "", "Custom failure"})}},
           extra);
  if (c.remove) fs::remove(b.resources / "Data");
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"Installation Failed"}) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Table, StartupWithoutData,
                         ::testing::Values(DataCase{"Empty", false}, DataCase{"Missing", true}),
                         [](const ::testing::TestParamInfo<DataCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(StartupProcess, MissingTextDataShowsTheBuiltInTexts) {
  const testkit::Bundle b =
      Make({{"fWindowTitle", "Product Setup"}, {"fMessage", "Welcome"}, {"fLabels", json::array({"", "Leave"})}});
  fs::remove(b.resources / "TextData");
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json w = MainWindow(r);
  EXPECT_EQ(w.value("title", ""), "Install");
  EXPECT_EQ(Control(w, "MessageLabel").value("text", "?"), "");
  EXPECT_EQ(Control(w, "QuitBtn").value("text", ""), "Quit");
}

TEST_F(StartupProcess, ShortFieldLayoutsLeaveTheRestEmpty) {
  const testkit::Bundle b =
      Make(json::object(), {{"data_raw", json::array({"stamp", "1", "After.app"})},
                            {"textdata_raw", json::array({"Agreement", "Hello|there"})}});
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json w = MainWindow(r);
  EXPECT_EQ(w.value("title", ""), "Install");
  EXPECT_EQ(Control(w, "MessageLabel").value("text", ""), "Hello|there");  // the message is stored as written
  EXPECT_FALSE(Control(w, "URLLabel").value("visible", true));
  EXPECT_FALSE(Control(w, "InfoBtn").value("visible", true));
}

TEST_F(StartupProcess, WindowIsSetUpFromTheConfiguration) {
  std::vector<std::string> labels(27);
  labels[1] = "Leave";
  labels[2] = "Proceed";
  labels[6] = "About";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"},
                                  {"fMessage", "Welcome to Product"},
                                  {"fCenterMessage", true},
                                  {"fCopyright", "(c) 2024 Publisher"},
                                  {"fInfo", "Some\ninformation"},
                                  {"fLabels", labels}});
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json w = MainWindow(r);
  EXPECT_EQ(w.value("title", ""), "Product Setup");
  EXPECT_EQ(Control(w, "QuitBtn").value("text", ""), "Leave");
  EXPECT_EQ(Control(w, "InstallBtn").value("text", ""), "Proceed");
  const json info = Control(w, "InfoBtn");
  EXPECT_EQ(info.value("text", ""), "About");
  EXPECT_TRUE(info.value("visible", false));
  const json copyright = Control(w, "CopyrightLabel");
  EXPECT_EQ(copyright.value("text", ""), "(c) 2024 Publisher");
  EXPECT_TRUE(copyright.value("visible", false));
  EXPECT_EQ(Control(w, "MessageLabel").value("text", ""), "Welcome to Product");
}

TEST_F(StartupProcess, CustomTextsOnlyWhereTheyApply) {
  // No information text: the Info button stays hidden with its designed caption, whatever slot 6 says;
  // a blank slot is a caption of its own.
  std::vector<std::string> labels = {"", " ", "", "", "", "", "About"};
  const testkit::Bundle b = Make({{"fLabels", labels}});
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json w = MainWindow(r);
  EXPECT_EQ(Control(w, "QuitBtn").value("text", ""), " ");
  EXPECT_EQ(Control(w, "InstallBtn").value("text", ""), "Install");
  EXPECT_EQ(Control(w, "InfoBtn").value("text", ""), "Info");
  EXPECT_FALSE(Control(w, "InfoBtn").value("visible", true));
  EXPECT_FALSE(Control(w, "CopyrightLabel").value("visible", true));
}

TEST_F(StartupProcess, PicturesAppearOnTheirCanvases) {
  const json red = {{"pixels", "FF0000FF0000"}, {"width", 2}, {"height", 1}};
  const testkit::Bundle b = Make({{"fLogo", red}, {"fPicture", red}, {"fBackground", red}});
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json w = MainWindow(r);
  EXPECT_TRUE(Control(w, "LogoCanvas").value("visible", false));
  EXPECT_TRUE(Control(w, "PictureCanvas").value("visible", false));
  EXPECT_TRUE(r.All("window").size() >= 1);
  EXPECT_EQ(r.LastWindow("MessageModal"), nullptr) << r.Describe();
}

TEST_F(StartupProcess, UndecodablePictureIsReportedAndTheSetUpGoesOn) {
  // Its expansion would pass what the decoder takes.
  const json tooBig = {{"pixels", "F[50000001]"}, {"width", 1}, {"height", 1}};
  const json red = {{"pixels", "FF0000"}, {"width", 1}, {"height", 1}};
  const testkit::Bundle b = Make({{"fLogo", tooBig}, {"fPicture", red}, {"fMessage", "Welcome"}});
  const testkit::RunResult r = Run(b, {"MessageModal: key Return", kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json* box = r.LastWindow("MessageModal");
  ASSERT_NE(box, nullptr) << r.Describe();
  const json text = Control(*box, "MessageText");
  EXPECT_EQ(text.value("text", ""), "INSUFFICIENT RAM.\n\nUnable to process picture due to RAM shortage.");
  const json w = MainWindow(r);
  EXPECT_FALSE(Control(w, "LogoCanvas").value("visible", true));
  EXPECT_TRUE(Control(w, "PictureCanvas").value("visible", false));
  EXPECT_EQ(Control(w, "MessageLabel").value("text", ""), "Welcome");
}

struct Requirement {
  const char* name;
  const char *minOS, *minRAM, *gestalt;
  std::vector<std::string> messages;  // empty: the window comes up
  friend void PrintTo(const Requirement& c, std::ostream* os) { *os << c.name; }
};

const Requirement kRequirements[] = {
    {"OlderSystem", "MacOS11.1", "", "sys1=11,sys2=0,ramm=16384", {"Mac OS X 11.1 or later is required."}},
    {"ThatSystem", "MacOS11.1", "", "sys1=11,sys2=1,ramm=16384", {}},
    {"LowerCaseKey", "macos10.15", "", "sys1=10,sys2=14,ramm=16384", {"Mac OS X 10.15 or later is required."}},
    {"VersionUnknown", "MacOS11.0", "", "ramm=16384", {"Mac OS X 11.0 or later is required."}},
    {"LessMemory", "", "1GB", "sys1=11,sys2=4,ramm=999", {"1 GB RAM is required."}},
    {"ThatMemory", "", "1GB", "sys1=11,sys2=4,ramm=1000", {}},
    {"BothShort", "MacOS11.3", "8GB", "sys1=11,sys2=2,ramm=4096",
     {"Mac OS X 11.3 or later is required.", "8 GB RAM is required."}},
};

class StartupRequirements : public InstallerProcess, public ::testing::WithParamInterface<Requirement> {};

TEST_P(StartupRequirements, SystemVersionAndMemoryKeys) {
  const Requirement& c = GetParam();
  const testkit::Bundle b = Make({{"fMinOS", c.minOS}, {"fMinRAM", c.minRAM}, {"fWindowTitle", "Product Setup"}});
  testkit::RunOptions o;
  o.gestalt = c.gestalt;
  std::vector<std::string> robot(c.messages.size(), kOkMsgBox);
  if (c.messages.empty()) robot.push_back(kQuit);
  const testkit::RunResult r = Run(b, robot, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), c.messages) << r.Describe();
  const json* w = r.LastWindow("TarvStubWindow");
  const bool setUp = w && w->value("title", "") == "Product Setup";
  EXPECT_EQ(setUp, c.messages.empty()) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Keys, StartupRequirements, ::testing::ValuesIn(kRequirements),
                         [](const ::testing::TestParamInfo<Requirement>& i) { return std::string(i.param.name); });

TEST_F(StartupProcess, ApplicationsThatCannotTakeAFileStopTheInstaller) {
  // A regular file where the Applications folder belongs: nothing can be created inside it, not even
  // by the superuser.
  fs::remove_all(sb.applications);
  sb.Write(sb.applications, "not a folder");
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}});
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kAdminMessage});
  const json* w = r.LastWindow("TarvStubWindow");
  EXPECT_TRUE(!w || w->value("title", "") == "Install") << "the configuration was applied";
  EXPECT_EQ(sb.Read(sb.applications), "not a folder");
  EXPECT_FALSE(fs::exists(sb.root / "ApplicationsX.txt"));
}

TEST_F(StartupProcess, ReadOnlyApplicationsStopTheInstaller) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders; see the regular-file case";
  fs::permissions(sb.applications, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  const testkit::Bundle b = Make(json::object());
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  fs::permissions(sb.applications, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kAdminMessage});
}

TEST_F(StartupProcess, WriteTestLeavesApplicationsAsItWas) {
  // A file of the user's with the test file's name survives the test.
  sb.Write(sb.applications / "X.txt", "keep me");
  const testkit::Bundle b = Make(json::object());
  const testkit::RunResult r = Run(b, {kQuit});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(sb.Read(sb.applications / "X.txt"), "keep me");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(sb.applications)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"X.txt"});
}

TEST_F(StartupProcess, StartFromInsideTheTemporaryFolderIsRefused) {
  const fs::path downloads = sb.TemporaryFolder(true) / "AppTranslocation" / "ABCD" / "d";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}}, json::object(), downloads);
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kDownloadsMessage});
  const json* w = r.LastWindow("TarvStubWindow");
  EXPECT_TRUE(!w || w->value("title", "") == "Install") << "the configuration was read";
  // The refusal comes before the start-up: no write test, not brought to the front; the window is
  // hidden before the message.
  EXPECT_TRUE(fs::is_empty(sb.applications));
  EXPECT_EQ(r.First("front"), nullptr) << r.Describe();
  const int hidden = r.IndexOf("hide", [](const json& e) { return e.value("class", "") == "TarvStubWindow"; });
  EXPECT_TRUE(hidden >= 0 && hidden < r.IndexOf("msgbox")) << r.Describe();
}

TEST_F(StartupProcess, SplitSetupCopyInTheTemporaryFolderIsLetThrough) {
  const fs::path numbered = sb.TemporaryFolder(true) / "4711";
  const fs::path marker = sb.Write(numbered / ".tarvstub-split-copy", "");
  const fs::path program = testkit::MakeScriptApp(sb.dir / "programs", "Before", "exit 0\n");
  const testkit::Bundle b =
      Make({{"fExecuteBeforeName", "FixedPath/" + program.string()}}, json::object(), numbered);
  const testkit::RunResult r = Run(b, {});
  for (const std::string& m : r.Messages()) EXPECT_NE(m, kDownloadsMessage);
  // The copy installs with its window hidden and never runs the program configured before installation.
  EXPECT_EQ(r.First("launch"), nullptr) << r.Describe();
  EXPECT_NE(r.First("hide", [](const json& e) { return e.value("class", "") == "TarvStubWindow"; }), nullptr)
      << r.Describe();
}

// The temporary folder's path is looked for anywhere in the installer's folder path: here it lies
// below an outer folder, not at the path's start.
TEST_F(StartupProcess, TheTemporaryFoldersPathAnywhereInTheInstallersPathIsRefused) {
  const fs::path mirrored = fs::path(sb.dir.string() + "/outer" + sb.TemporaryFolder(true).string()) / "d";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}}, json::object(), mirrored);
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kDownloadsMessage}) << r.Describe();
  EXPECT_TRUE(fs::is_empty(sb.applications));
}

// The write test in Applications comes before the configuration is read: with both failing, only the
// administrator message appears.
TEST_F(StartupProcess, TheApplicationsCheckComesBeforeTheConfigurationIsRead) {
  fs::remove_all(sb.applications);
  sb.Write(sb.applications, "not a folder");
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}});
  fs::remove(b.resources / "Data");
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kAdminMessage}) << r.Describe();
}

// An installer inside an outer folder named Contents: the first "/Contents" of its path is the outer
// one, so its bundle is not found, and a configuration lying in that outer folder's Resources is not
// taken for its own.
TEST_F(StartupProcess, AnInstallerInsideAnOuterContentsFolderFindsNoConfiguration) {
  const fs::path outer = sb.dir / "Outer" / "Contents";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}}, json::object(), outer);
  fs::create_directories(outer / "Resources");
  fs::copy_file(b.resources / "Data", outer / "Resources" / "Data");
  fs::copy_file(b.resources / "TextData", outer / "Resources" / "TextData");
  const testkit::RunResult r = Run(b, {kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"Installation Failed"}) << r.Describe();
}

}  // namespace
}  // namespace installer_test
