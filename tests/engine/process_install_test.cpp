// The main payload of a real installer run: the target folder in both modes, replacing an existing
// installation, the ways the step stops, the expansion with its progress bar, the archive's removal
// and the program opened afterwards.
#include <cstring>
#include <optional>
#include <random>

#include "engine/Engine.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

// The built-in failure text these tests expect when no custom text is given; the payload table and
// the target-name table both compare against it.
const char* kInstallationFailed = "Installation Failed";
// The text expected when the previous installation folder cannot be moved. It is compared whole,
// so the double newline and the two spaces after "folder." must stay exactly as they are.
const char* kInstallAborted =
    "Install Aborted\n\nUnable to delete existing installed folder.  Reboot the computer and try again or "
    "manually "
    "delete the previously installed application folder.";

// Where the archive of an installation into `parent` is assembled and expanded.
fs::path StagedArchive(const fs::path& parent, const std::string& name = "Product") {
  // For the parent /s/Applications and the default name, the path is
  // /s/Applications/.Product.tarvstub-staging/new/Product.zip. Tests compare it with the path of
  // the zip "launch" event, and one test climbs two levels from it to reach the staging folder's
  // "discard" folder.
  return parent / ("." + name + ".tarvstub-staging") / "new" / (name + ".zip");
}

std::string Chosen(const fs::path& folder) {
  // The path goes into the robot's answer to the folder chooser as given. A link's path therefore
  // stays a link's path, which FolderThroughLink relies on.
  return "SelectFolderDialog: choose " + folder.string();
}

// The items the run opened, in order.
std::vector<std::string> LaunchedPaths(const testkit::RunResult& r) {
  // Collects the "path" of every "launch" event in event order. An event without a path adds an
  // empty string, so the positions still line up with the launches.
  std::vector<std::string> paths;
  for (const json& e : r.All("launch")) paths.push_back(e.value("path", ""));
  return paths;
}

std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Names a case of a table after its `name` field, so that a failure names the case.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    // gtest takes the returned text as the case's name, so each `name` in a table must be unique
    // and made only of letters, digits and underscores.
    return info.param.name;
  }
};

// Adds helpers for setting up folders to the process fixture; the tests below share it.
class Install : public EngineProcess {
 protected:
  // A folder the user may pick in the chooser.
  fs::path UserFolder(const std::string& name = "Chosen") {
    const fs::path f = sb().dir / name;
    // create_directories does not fail on an existing folder, so calling this twice with one name
    // gives the same folder.
    fs::create_directories(f);
    return f;
  }
  // An existing installation with a file that the new payload does not have.
  fs::path OldInstallation(const fs::path& target) {
    // The payload has no old.txt. Its absence after a run therefore proves the old folder was
    // replaced rather than copied over.
    sb().Write(target / "old.txt", "old");
    return target;
  }
};

// In Applications mode the target is fixed: no chooser is shown, no message appears, and only the
// product folder is left behind.
TEST_F(Install, ApplicationsFolderModeInstallsWithoutAsking) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInfo", "About"}});
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"}) << "the archive is removed";
  // A null pointer here means no folder-dialog event was recorded at all.
  EXPECT_EQ(r.First("folder-dialog"), nullptr);
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();

  // The archive was expanded by the opener beside itself, in the staging folder beside the target.
  const json* zip = r.First("launch", [](const json& e) { return e.value("kind", "") == "zip"; });
  ASSERT_NE(zip, nullptr) << r.Describe();
  // The archive was opened in the hidden staging folder, not as Product.zip next to the target.
  EXPECT_EQ(zip->value("path", ""), StagedArchive(sb().applications).string());
}

// The stand-in root given relative to the working folder (the sandbox, where the run starts): the
// installation goes where the same path names from there.
TEST_F(Install, ARelativeStandInRootIsTakenFromTheWorkingFolder) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  // Three spellings that all name the folder "root" from the working folder. Each must install to
  // the same sb().applications.
  for (const char* root : {"root", "./root/", "home/../root"}) {
    SCOPED_TRACE(root);
    testkit::RunOptions options;
    options.env["TARVSTUB_ROOT"] = root;
    const testkit::RunResult r = Run(b, {kInstall}, options);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    ExpectInstalled(sb().applications / "Product");
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    // The product is removed after each spelling, so the next run installs afresh instead of
    // meeting an existing installation.
    fs::remove_all(sb().applications / "Product");
  }
}

// `labels` becomes fLabels when it is not empty. title, action and cancel are the texts the
// folder-dialog event must report.
struct ChooserCase {
  const char* name;
  std::vector<std::string> labels;
  const char* title;
  const char* action;
  const char* cancel;
};
class ChooserMode : public Install, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(ChooserMode, InstallsIntoTheChosenFolder) {
  const ChooserCase& c = GetParam();
  json fields = {{"fApplicationFolder", false}};
  if (!c.labels.empty()) fields["fLabels"] = c.labels;
  const testkit::Bundle b = Make(fields);
  const fs::path chosen = UserFolder();
  const testkit::RunResult r = Run(b, {kInstall, Chosen(chosen)});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(chosen / "Product");
  EXPECT_FALSE(fs::exists(chosen / "Product.zip"));
  EXPECT_FALSE(fs::exists(sb().applications / "Product"));
  const json* dialog = r.First("folder-dialog");
  ASSERT_NE(dialog, nullptr) << r.Describe();
  // The "?" default makes a missing key fail, even where the expected text is the empty string.
  EXPECT_EQ(dialog->value("title", "?"), c.title);
  EXPECT_EQ(dialog->value("action", "?"), c.action);
  EXPECT_EQ(dialog->value("cancel", "?"), c.cancel);
  // The chooser starts in the folder that holds the installer.
  ASSERT_TRUE(dialog->contains("initial") && (*dialog)["initial"].is_string()) << dialog->dump();
  // The chooser starts in the folder holding the installer.
  EXPECT_EQ(StripSlash((*dialog)["initial"].get<std::string>()), b.folder.string());
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
}

// The custom texts sit at fLabels index 3 (cancel), 14 (title) and 15 (action); every other entry
// is empty. With built-in texts, only the action button has a text, "Select".
INSTANTIATE_TEST_SUITE_P(Table, ChooserMode,
                         ::testing::Values(ChooserCase{"BuiltInTexts", {}, "", "Select", ""},
                                           ChooserCase{"CustomTexts",
                                                       {"", "", "", "Not now", "", "", "", "", "", "", "", "",
                                                        "", "", "Where to?", "Here"},
                                                       "Where to?",
                                                       "Here",
                                                       "Not now"}),
                         CaseName());

// Cancelling the chooser ends the run quietly. Exit code 0, no message, nothing opened, and
// nothing put in Applications.
TEST_F(Install, ChooserCancelledEndsWithoutMessage) {
  const testkit::Bundle b = Make({{"fApplicationFolder", false}});
  const testkit::RunResult r = Run(b, {kInstall, "SelectFolderDialog: cancel"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.First("launch"), nullptr);
  EXPECT_TRUE(ApplicationsEntries().empty());
}

// The Applications folder or the chosen folder reached through a symbolic link is a folder like any
// other: the installation goes inside the link's target, never beside the link under a glued name.
enum class Through { kApplicationsAbsolute, kApplicationsRelative, kChosen };

struct LinkCase {
  const char* name;
  Through through;
};
// gtest uses this to print the parameter in failure output.
std::ostream& operator<<(std::ostream& o, const LinkCase& c) {
  return o << c.name;
}

class FolderThroughLink : public Install, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(FolderThroughLink, InstallsInsideTheLinksTarget) {
  const LinkCase& c = GetParam();
  fs::path link, real;
  std::vector<std::string> robot = {kInstall};
  // In the chooser case, a link to a user folder is handed to the chooser. In the other cases,
  // sb().applications itself is replaced by a link to RealApplications.
  if (c.through == Through::kChosen) {
    real = UserFolder("Chosen");
    link = sb().dir / "ChosenLink";
    fs::create_directory_symlink(real, link);
    robot.push_back(Chosen(link));
  } else {
    real = sb().root / "RealApplications";
    fs::create_directories(real);
    link = sb().applications;
    // The existing Applications folder has to go first, because create_directory_symlink fails
    // when the name already exists.
    fs::remove_all(link);
    if (c.through == Through::kApplicationsAbsolute)
      fs::create_directory_symlink(real, link);
    else
      fs::create_directory_symlink("RealApplications", link);
  }
  // Applications mode is used for the two Applications cases; the chooser case uses chooser mode.
  const testkit::Bundle b = Make({{"fApplicationFolder", c.through != Through::kChosen}});
  const testkit::RunResult r = Run(b, robot);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectInstalled(real / "Product");
  EXPECT_TRUE(fs::is_symlink(link)) << "the link itself stays";
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(real)) inside.push_back(e.path().filename().string());
  // Only the product is inside the real folder. So both the archive and the staging folder were
  // removed there.
  EXPECT_EQ(inside, std::vector<std::string>{"Product"}) << "the archive is removed";
  // For a link named "Applications", glued is "ApplicationsProduct". symlink_status makes even a
  // dangling link at that name count as existing.
  const std::string glued = link.filename().string() + "Product";
  EXPECT_FALSE(fs::exists(fs::symlink_status(link.parent_path() / (glued + ".zip"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link.parent_path() / glued)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link.parent_path() / "Product")));
  const json* zip = r.First("launch", [](const json& e) { return e.value("kind", "") == "zip"; });
  ASSERT_NE(zip, nullptr) << r.Describe();
  const std::string archive = zip->value("path", "");
  // The archive may be spelled through the link or through its target. rfind(prefix, 0) == 0 tests
  // for a prefix.
  EXPECT_TRUE(archive.rfind(link.string() + "/", 0) == 0 || archive.rfind(real.string() + "/", 0) == 0)
      << archive;
  EXPECT_EQ(fs::path(archive).filename(), "Product.zip");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderThroughLink,
    ::testing::Values(LinkCase{"ApplicationsAsAnAbsoluteLink", Through::kApplicationsAbsolute},
                      LinkCase{"ApplicationsAsARelativeLink", Through::kApplicationsRelative},
                      LinkCase{"ChosenFolderAsALink", Through::kChosen}),
    CaseName());

struct UnwritableCase {
  const char* name;
  std::vector<std::string> labels;
  const char* message;
};
class UnwritableChosenFolder : public Install, public ::testing::WithParamInterface<UnwritableCase> {};

// The chosen folder loses write access through the guard. The test is skipped where the guard
// reports it could not take effect.
TEST_P(UnwritableChosenFolder, IsRefusedOnce) {
  const UnwritableCase& c = GetParam();
  json fields = {{"fApplicationFolder", false}};
  if (!c.labels.empty()) fields["fLabels"] = c.labels;
  const testkit::Bundle b = Make(fields);
  const fs::path chosen = UserFolder();
  Unwritable guard(chosen);
  if (!guard.Effective()) GTEST_SKIP() << "cannot take write access away here";
  // The robot answers exactly one message box. The run still ends with 0 because the chooser is
  // not offered a second time.
  const testkit::RunResult r = Run(b, {kInstall, Chosen(chosen), kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{c.message});
  EXPECT_EQ(r.All("folder-dialog").size(), 1u) << "the chooser is not shown again";
  EXPECT_FALSE(fs::exists(chosen / "Product"));
  EXPECT_EQ(r.First("launch"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableChosenFolder,
    ::testing::Values(UnwritableCase{"BuiltInText", {}, "Cannot write to selected location."},
                      UnwritableCase{"CustomText", {"No access here"}, "No access here"}),
    CaseName());

// After Escape the run still installs once OK is pressed. So Escape does not count as refusing the
// replacement.
TEST_F(Install, ExistingInstallationIsReplacedAfterConfirmation) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPromptToReplace", true}});
  const fs::path target = OldInstallation(sb().applications / "Product");
  const testkit::RunResult r = Run(b, {kInstall, "YesNoDialog: key Escape", "YesNoDialog: press OKBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // LastWindow takes the dialog's last description, the one shown when OK was pressed.
  const json* w = r.LastWindow("YesNoDialog");
  ASSERT_NE(w, nullptr) << r.Describe();
  EXPECT_EQ(w->value("title", ""), "Confirmation");
  EXPECT_EQ(Control(*w, "ConfirmLabel1").value("text", ""), "Destination folder already exists.");
  EXPECT_EQ(Control(*w, "ConfirmLabel2").value("text", ""), "Delete folder to continue?");
  EXPECT_EQ(Control(*w, "ConfirmLabel3").value("text", ""), target.string());
  EXPECT_EQ(Control(*w, "CancelBtn").value("text", ""), "Cancel");
  EXPECT_EQ(Control(*w, "OKBtn").value("text", ""), "OK");
  EXPECT_FALSE(fs::exists(target / "old.txt"));
  ExpectInstalled(target);
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
}

TEST_F(Install, ConfirmationWithCustomTextsAndItsRefusal) {
  // Index 3 is the cancel text and 4 the OK text. Index 10 is the title, and 11 and 12 are the two
  // message lines.
  const std::vector<std::string> labels = {"", "", "", "Keep it", "Replace it",     "",          "",
                                           "", "", "", "Careful", "Already there.", "Remove it?"};
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fPromptToReplace", true}, {"fLabels", labels}});
  const fs::path target = OldInstallation(sb().applications / "Product");
  const testkit::RunResult r = Run(b, {kInstall, "YesNoDialog: press CancelBtn"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  const json* w = r.LastWindow("YesNoDialog");
  ASSERT_NE(w, nullptr) << r.Describe();
  EXPECT_EQ(w->value("title", ""), "Careful");
  EXPECT_EQ(Control(*w, "ConfirmLabel1").value("text", ""), "Already there.");
  EXPECT_EQ(Control(*w, "ConfirmLabel2").value("text", ""), "Remove it?");
  EXPECT_EQ(Control(*w, "CancelBtn").value("text", ""), "Keep it");
  EXPECT_EQ(Control(*w, "OKBtn").value("text", ""), "Replace it");
  // Declined: the old installation is untouched and nothing was copied.
  EXPECT_EQ(sb().Read(target / "old.txt"), "old");
  // readme.txt comes from the payload. Its absence shows that nothing was copied after the
  // refusal.
  EXPECT_FALSE(fs::exists(target / "readme.txt"));
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
}

TEST_F(Install, WithoutPromptAnExistingInstallationIsReplacedSilently) {
  // In chooser mode with no prompt, the existing folder is replaced with no dialog. Nested folders
  // go as well, as the "deep" check shows.
  const testkit::Bundle b = Make({{"fApplicationFolder", false}, {"fPromptToReplace", false}});
  const fs::path chosen = UserFolder();
  const fs::path target = OldInstallation(chosen / "Product");
  sb().Write(target / "deep" / "er" / "file.txt", "x");
  const testkit::RunResult r = Run(b, {kInstall, Chosen(chosen)});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.LastWindow("YesNoDialog"), nullptr);
  EXPECT_FALSE(fs::exists(target / "old.txt"));
  EXPECT_FALSE(fs::exists(target / "deep"));
  ExpectInstalled(target);
}

struct StuckCase {
  const char* name;
  bool folderItself;
};
// gtest uses this to print the parameter in failure output.
void PrintTo(const StuckCase& c, std::ostream* o) {
  *o << c.name;
}
class OldInstallationThatCannotBeMovedOrDeleted : public Install,
                                                  public ::testing::WithParamInterface<StuckCase> {};

TEST_P(OldInstallationThatCannotBeMovedOrDeleted, AbortsTheInstallation) {
  // Only root can make an item immutable, so without root the case cannot be set up.
  if (::geteuid() != 0)
    GTEST_SKIP() << "only an item the user cannot change (immutable, which needs root) can be neither moved "
                    "nor deleted";
  // The previous installation is moved aside whole, so an item inside it that cannot be deleted no
  // longer stops the installation; only an installation folder that cannot itself be moved does, and
  // then it stays exactly as it was.
  const StuckCase& c = GetParam();
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  const fs::path target = OldInstallation(sb().applications / "Product");
  const fs::path stuck = sb().Write(target / "stuck.txt", "stuck");
  // The guard protects either the installation folder itself or just the one file inside it.
  Unwritable guard(c.folderItself ? target : stuck);
  if (!guard.Effective()) GTEST_SKIP() << "this file system has no immutable files";
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  if (c.folderItself) {
    EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallAborted});
    EXPECT_EQ(sb().Read(target / "old.txt"), "old");
    EXPECT_EQ(sb().Read(stuck), "stuck");
    EXPECT_FALSE(fs::exists(target / "readme.txt"));
    // The single entry shows that no staging folder or archive was left beside the old
    // installation.
    EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"}) << "nothing staged is left";
    // Only a zip launch may appear. Nothing is opened for the user after the abort.
    EXPECT_EQ(r.First("launch", [](const json& e) { return e.value("kind", "") != "zip"; }), nullptr);
  } else {
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    ExpectInstalled(target);
    EXPECT_FALSE(fs::exists(target / "old.txt"));
    // What could not be deleted of the previous installation waits in the staging folder, marked as
    // only that, where the next run clears it.
    const fs::path left =
        StagedArchive(sb().applications).parent_path().parent_path() / "discard" / "stuck.txt";
    EXPECT_EQ(sb().Read(left), "stuck");
    // The guard is given the item's new path.
    guard.MovedTo(left);

    // The next run, on a file system that cannot exchange, installs over it: the installation it
    // replaces is marked beside what is stuck and deleted, not left whole in the staging folder.
    testkit::RunOptions twoRenames;
    // This makes the exchanging rename fail. Per the test's own comment, the replacement then has
    // to go through two plain renames.
    twoRenames.env["TARVSTUB_RENAME_FAULTS"] = "exchange";
    const testkit::RunResult next = Run(b, {kInstall, kOkMsgBox}, twoRenames);
    EXPECT_EQ(next.exitCode, 0) << next.Describe();
    EXPECT_TRUE(next.Messages().empty()) << next.Describe();
    ExpectInstalled(target);
    EXPECT_EQ(sb().Read(left), "stuck");
    // The replaced installation was deleted. No "old" folder remains in the staging folder next to
    // "discard".
    EXPECT_FALSE(fs::exists(left.parent_path().parent_path() / "old"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OldInstallationThatCannotBeMovedOrDeleted,
                         ::testing::Values(StuckCase{"AFileInsideCannotBeDeleted", false},
                                           StuckCase{"TheFolderItselfCannotBeMoved", true}),
                         CaseName());

enum class Payload { kNone, kNoArchive, kTruncated, kOtherFolder };
struct PayloadCase {
  const char* name;
  Payload payload;
  bool customText;  // the failure text given in the labels
  const char* message;
};
class MissingOrDamagedPayload : public Install, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(MissingOrDamagedPayload, IsReportedAndNothingIsLeft) {
  const PayloadCase& c = GetParam();
  // fLabels index 13 holds the custom failure text; the entries before it stay empty.
  std::vector<std::string> custom(14, "");
  custom[13] = "Setup could not finish";
  json extra;
  switch (c.payload) {
    case Payload::kNone:
      extra = {{"no_payload", true}};
      break;
    case Payload::kNoArchive:
      // 5000 bytes of 'j' in a file named like an archive that is not one.
      extra = {{"payload_zip", sb().Write("junk.zip", std::string(5000, 'j')).string()}};
      break;
    case Payload::kTruncated:
      break;  // the product's archive, cut short below
    case Payload::kOtherFolder:
      // A payload built under another name, so its archive lacks the installation folder the
      // bundle expects.
      extra = {{"payload", Product("Other").string()}};
      break;
  }
  json fields = {{"fApplicationFolder", true}, {"fExecuteAfterName", "ReadMe.txt"}};
  if (c.customText) fields["fLabels"] = custom;
  // The item opened afterwards exists in every case. Had a failed run opened it, the launch check
  // below would see it.
  extra["resources"] = {{"ReadMe.txt", sb().Write("ReadMe.txt", "read me").string()}};
  const testkit::Bundle b = Make(fields, extra);
  // The scramble works byte by byte, so the scrambled archive cut short is the archive cut short.
  if (c.payload == Payload::kTruncated)
    fs::resize_file(b.resources / "Data2", fs::file_size(b.resources / "Data2") / 2);
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{c.message}) << r.Describe();
  EXPECT_FALSE(fs::exists(sb().applications / "Product" / "readme.txt"));
  // Even on failure, no Product.zip may remain in Applications.
  EXPECT_FALSE(fs::exists(sb().applications / "Product.zip")) << "the archive is removed once read";
  // A failed installation opens nothing afterwards.
  EXPECT_EQ(r.First("launch", [](const json& e) { return e.value("kind", "") != "zip"; }), nullptr)
      << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingOrDamagedPayload,
    ::testing::Values(PayloadCase{"NoPayloadInTheBundle", Payload::kNone, false, kInstallationFailed},
                      PayloadCase{"NoPayloadCustomText", Payload::kNone, true, "Setup could not finish"},
                      PayloadCase{"PayloadThatIsNoArchive", Payload::kNoArchive, false, kInstallationFailed},
                      PayloadCase{"ArchiveCutShort", Payload::kTruncated, false, kInstallationFailed},
                      PayloadCase{"ArchiveWithoutTheInstallationFolder", Payload::kOtherFolder, true,
                                  "Setup could not finish"}),
    CaseName());

TEST_F(Install, LeftoverArchiveIsReplaced) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  // The leftover has no archive content at all. The installation still succeeds, and the leftover
  // file is gone afterwards.
  sb().Write(sb().applications / "Product.zip", "an archive left over from an earlier run");
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  EXPECT_FALSE(fs::exists(sb().applications / "Product.zip"));
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
}

struct ExecuteAfterCase {
  const char* name;
  const char* item;
  bool homeFile;  // the resolved file exists in the home folder
  // True when the last launch is expected to be the file in the home folder.
  bool resolvedLast;
};
class ExecuteAfterItem : public Install, public ::testing::WithParamInterface<ExecuteAfterCase> {};

// The removal step opens the item named in Resources (for a prefixed path too, unresolved); the end
// opens it again, or the resolved file when the prefix resolves to one that exists.
TEST_P(ExecuteAfterItem, IsOpenedByNameOrByResolvedPrefix) {
  const ExecuteAfterCase& c = GetParam();
  if (c.homeFile) sb().Write(sb().home / "Docs" / "Welcome.txt", "welcome");
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fExecuteAfterName", c.item}},
           {{"resources", {{"ReadMe.txt", sb().Write("ReadMe.txt", "read me").string()}}}});
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // The Resources path is the item joined as it stands, so a prefixed name stays unresolved here.
  const std::string inResources = (b.resources / c.item).string();
  const std::string last = c.resolvedLast ? (sb().home / "Docs" / "Welcome.txt").string() : inResources;
  // Exactly three launches, in this order: the staged archive, the item in Resources, then the
  // last one.
  EXPECT_EQ(LaunchedPaths(r),
            (std::vector<std::string>{StagedArchive(sb().applications).string(), inResources, last}));
  ExpectInstalled(sb().applications / "Product");
}

// The last two cases share one item and differ only in whether the home file exists. Without it,
// the last launch falls back to the Resources path.
INSTANTIATE_TEST_SUITE_P(Table, ExecuteAfterItem,
                         ::testing::Values(ExecuteAfterCase{"PlainName", "ReadMe.txt", false, false},
                                           ExecuteAfterCase{"PrefixResolvingToAFile",
                                                            "UserAccount/Docs/Welcome.txt", true, true},
                                           ExecuteAfterCase{"PrefixResolvingToNothing",
                                                            "UserAccount/Docs/Welcome.txt", false, false}),
                         CaseName());

// An archive opened for the user afterwards is the user's: its expansion goes on after the installer
// has ended, until the whole archive is expanded.
TEST_F(Install, AnArchiveOpenedAfterwardsIsExpandedWholeAfterTheInstallerHasEnded) {
  const fs::path content = sb().dir / "after";
  // 200 small files, so that a partial expansion would be visible in the count below.
  for (int i = 0; i < 200; ++i)
    sb().Write(content / "After" / ("item" + std::to_string(i) + ".txt"), "after " + std::to_string(i));
  const fs::path zip = sb().dir / "After.zip";
  testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", content.string(), zip.string()});
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fExecuteAfterName", "After.zip"}},
                                 {{"resources", {{"After.zip", zip.string()}}}});
  // The expansion of that archive begins only once the installer (the process its transcript
  // names first) has ended; the payload's own goes on at once.
  sb().Write(b.executable.parent_path() / "ditto",
             "#!/bin/sh\ncase \"$*\" in *After.zip*)\n"
             "  installer=$(sed -n '1s/.*\"pid\":\\([0-9]*\\).*/\\1/p' \"$TARVSTUB_TRANSCRIPT\")\n"
             "  while [ -n \"$installer\" ] && [ -e /proc/$installer ] &&\n"
             "        [ \"$(cut -d' ' -f3 /proc/$installer/stat)\" != Z ]; do sleep 0.05; done ;;\nesac\n"
             "exec '" +
                 testkit::DittoPath().string() + "' \"$@\"\n",
             true);
  testkit::RunOptions options;
  // Lets the run wait for the archive's ditto, which keeps going after the installer has ended,
  // and collect its exit code.
  options.waitForDescendants = true;
  const testkit::RunResult r = Run(b, {kInstall}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  // Opened twice, as ever: both expansions ended well, after the installer.
  EXPECT_EQ(r.laterExitCodes, (std::vector<int>{0, 0})) << r.Describe();
  int whole = 0;
  for (int i = 0; i < 200; ++i) {
    const fs::path item = b.resources / "After" / ("item" + std::to_string(i) + ".txt");
    // Each item counts only if it exists and holds exactly its text, so a cut-off file does not
    // count.
    whole += fs::exists(item) && sb().Read(item) == "after " + std::to_string(i);
  }
  EXPECT_EQ(whole, 200) << "entries expanded whole";
}

struct TargetNameCase {
  const char* name;
  const char* folder;
  bool applications;
};
class TargetFolderName : public Install, public ::testing::WithParamInterface<TargetNameCase> {};

// Every bad folder name fails before any chooser or launch. The keep.txt files show that no parent
// folder was cleared.
TEST_P(TargetFolderName, MustBeOneFolder) {
  const TargetNameCase& c = GetParam();
  // Everything the parent folders hold must survive, without a question asked.
  const fs::path chosen = UserFolder();
  sb().Write(chosen / "keep.txt", "keep");
  sb().Write(sb().applications / "Other App" / "keep.txt", "keep");
  sb().Write(sb().dir / "keep.txt", "keep");
  const testkit::Bundle b = Make(
      {{"fTargetFolder", c.folder}, {"fApplicationFolder", c.applications}, {"fPromptToReplace", false}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{kInstallationFailed}) << r.Describe();
  EXPECT_EQ(r.First("folder-dialog"), nullptr);
  EXPECT_EQ(r.First("launch"), nullptr);
  EXPECT_TRUE(fs::exists(chosen / "keep.txt"));
  EXPECT_TRUE(fs::exists(sb().applications / "Other App" / "keep.txt"));
  EXPECT_TRUE(fs::exists(sb().dir / "keep.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetFolderName,
    ::testing::Values(TargetNameCase{"EmptyInApplications", "", true},
                      TargetNameCase{"DotInApplications", ".", true},
                      TargetNameCase{"DotDotInApplications", "..", true},
                      TargetNameCase{"ProductThenDotDotInApplications", "Product/..", true},
                      TargetNameCase{"DotDotThenProductInApplications", "../Product", true},
                      TargetNameCase{"TwoLevelsInApplications", "a/b", true},
                      TargetNameCase{"EmptyInTheChooser", "", false},
                      TargetNameCase{"DotDotInTheChooser", "..", false}),
    CaseName());

struct ProgressCase {
  const char* name;
  // nullopt means the system gives no answer. Otherwise the text is passed to the run as its
  // gestalt.
  std::optional<std::string> gestalt;
  bool slow;
};
class ProgressBar : public Install, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressBar, RunsTheDesignedTimeForTheArchive) {
  const ProgressCase& c = GetParam();
  const fs::path product = Product();
  // 3.5 MB of random bytes, which barely compress, make the archive large.
  sb().Write(product / "data.bin", RandomBytes(3500000, 7));
  const testkit::Bundle b = Make({{"fApplicationFolder", true}}, {{"payload", product.string()}});
  const int64_t archiveBytes = static_cast<int64_t>(fs::file_size(b.resources / "Data2"));
  testkit::RunOptions options;
  options.gestalt = c.gestalt;
  const testkit::RunResult r = Run(b, {kInstall}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json* progress = r.First("progress");
  ASSERT_NE(progress, nullptr) << r.Describe();
  // The default -1 makes a missing maximum fail. The bar's maximum must equal the engine's
  // computed duration for this archive size.
  EXPECT_EQ(progress->value("maximum", int64_t{-1}), engine::ExpansionDurationTicks(archiveBytes, c.slow));
  // For this size the duration is pinned to 60 ticks, or 120 when the system reports minor version
  // 13.
  EXPECT_EQ(progress->value("maximum", int64_t{-1}), c.slow ? 120 : 60) << archiveBytes << " bytes";
  ExpectInstalled(sb().applications / "Product");
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressBar,
                         ::testing::Values(ProgressCase{"NoAnswerFromTheSystem", std::nullopt, false},
                                           ProgressCase{"MinorVersion13", "sys1=10,sys2=13", true},
                                           ProgressCase{"AnotherMinorVersion", "sys1=11,sys2=4", false}),
                         CaseName());

TEST_F(Install, ExpansionIsAwaitedWhenItTakesLongerThanTheBar) {
  // On a clock this fast the designed time is over before the opener has written much of 40 MB:
  // the installation must still go on only once the folder is complete.
  const fs::path product = Product();
  // 40 MB of random bytes, which barely compress, so expanding them takes real time.
  const std::string big = RandomBytes(40 * 1000 * 1000, 11);
  sb().Write(product / "big.bin", big);
  const testkit::Bundle b = Make({{"fApplicationFolder", true}}, {{"payload", product.string()}});
  testkit::RunOptions options;
  // With time 1e7 times faster, the bar's designed time ends almost at once, long before the
  // expansion.
  options.timeScale = 1e7;
  const testkit::RunResult r = Run(b, {kInstall}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  // The full size proves the installation waited for the whole file rather than just the bar.
  EXPECT_EQ(fs::file_size(sb().applications / "Product" / "big.bin"), big.size());
  EXPECT_FALSE(fs::exists(sb().applications / "Product.zip"));
}

}  // namespace
}  // namespace engine_test
