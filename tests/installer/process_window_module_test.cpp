// The window toolkit is a module the installer loads only when its windows are real: a run without
// them maps no toolkit library, and a run that needs them finds the module in the bundle or says
// plainly why it cannot. The dynamic loader's own account (LD_DEBUG=files) shows what was mapped.
#include "tests/installer/process_fixture.h"

namespace installer_test {
namespace {

struct ModuleCase {
  const char* name;
  const char* ui;       // TARVSTUB_UI
  const char* display;  // DISPLAY; nullptr: unset
  bool removeModule;    // the bundle without its PlugIns folder
  int exitCode;
  bool moduleMapped;
  const char* error;  // in the "error" event; nullptr: none, the main window was answered
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowModule : public InstallerProcess, public ::testing::WithParamInterface<ModuleCase> {};

bool Mapped(const std::string& loaderLog, const std::string& library) {
  return loaderLog.find("file=" + library) != std::string::npos ||
         loaderLog.find("/" + library) != std::string::npos;
}

TEST_P(WindowModule, ToolkitIsMappedOnlyForRealWindows) {
  const ModuleCase& c = GetParam();
  if (std::string(TARVSTUB_WX_MODULE_NAME).empty()) GTEST_SKIP() << "this build has no window module";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}});
  ASSERT_TRUE(fs::is_regular_file(b.app / "Contents/PlugIns" / TARVSTUB_WX_MODULE_NAME))
      << "the bundle tool did not copy the module";
  if (c.removeModule) fs::remove_all(b.app / "Contents/PlugIns");

  testkit::RunOptions options;
  options.ui = c.ui;
  options.timeScale = 1000;
  options.env["LD_DEBUG"] = "files";
  if (c.display) options.env["DISPLAY"] = c.display;
  const testkit::RunResult r = Run(b, {kQuit}, options);

  EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
  ASSERT_TRUE(Mapped(r.err, "libc.so")) << "no account from the dynamic loader:\n" << r.err;
  EXPECT_EQ(Mapped(r.err, TARVSTUB_WX_MODULE_NAME), c.moduleMapped) << r.err;
  if (!c.moduleMapped) {
    for (const char* toolkit : {"libwx_", "libgtk-", "libgdk-"})
      EXPECT_FALSE(Mapped(r.err, toolkit)) << toolkit << " mapped:\n" << r.err;
  }
  const json* error = r.First("error");
  if (c.error) {
    ASSERT_NE(error, nullptr) << r.Describe();
    EXPECT_NE(error->value("message", "").find(c.error), std::string::npos) << *error;
    EXPECT_EQ(r.LastWindow("TarvStubWindow"), nullptr) << "the installer went on without windows";
  } else {
    EXPECT_EQ(error, nullptr) << r.Describe();
    EXPECT_NE(r.LastWindow("TarvStubWindow"), nullptr) << r.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowModule,
    ::testing::Values(
        ModuleCase{"HeadlessAsked", "headless", nullptr, false, 0, false, nullptr},
        ModuleCase{"HeadlessAskedWithDisplaySet", "headless", ":4711", false, 0, false, nullptr},
        ModuleCase{"NoDisplayNoChoice", "", nullptr, false, 0, false, nullptr},
        // Windows asked for: the module comes from the bundle, then the display is missing.
        ModuleCase{"WxAskedNoDisplay", "wx", nullptr, false, 3, true, "no display can be opened"},
        // A display that cannot be opened, nothing asked: as before, on without windows.
        ModuleCase{"UnreachableDisplayNoChoice", "", ":4711", false, 0, true, nullptr},
        // Without the module, windows cannot be shown: said plainly, not a wait for a robot.
        ModuleCase{"WxAskedModuleMissing", "wx", nullptr, true, 3, false, "window module"},
        ModuleCase{"DisplayModuleMissing", "", ":4711", true, 3, false, "window module"}),
    [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

// Where the module is looked for: beside the executable, and in the PlugIns folder of the bundle
// whose Contents/MacOS holds it, never in a folder found by a search for "contents" in the
// executable's path (anyone may make such a folder where the program lies in a shared one).
struct PlacementCase {
  const char* name;
  const char* executable;  // below the sandbox's folder "w"
  const char* module;      // the same
  bool loaded;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class ModulePlacement : public InstallerProcess, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ModulePlacement, LoadedOnlyFromTheProgramsOwnPlaces) {
  const PlacementCase& c = GetParam();
  if (std::string(TARVSTUB_WX_MODULE_NAME).empty()) GTEST_SKIP() << "this build has no window module";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}});
  const fs::path module = b.app / "Contents/PlugIns" / TARVSTUB_WX_MODULE_NAME;
  ASSERT_TRUE(fs::is_regular_file(module)) << "the bundle tool did not copy the module";
  const fs::path w = sb.dir / "w";
  const fs::path executable = w / c.executable;
  fs::create_directories(executable.parent_path());
  fs::copy_file(b.executable, executable);
  fs::create_directories((w / c.module).parent_path());
  fs::copy_file(module, w / c.module);

  testkit::RunOptions options;
  options.ui = "wx";
  options.timeScale = 1000;
  options.env["LD_DEBUG"] = "files";
  options.robot = {kQuit};
  const testkit::RunResult r = testkit::RunInstaller(sb, executable, options);

  ASSERT_TRUE(Mapped(r.err, "libc.so")) << "no account from the dynamic loader:\n" << r.err;
  EXPECT_EQ(Mapped(r.err, TARVSTUB_WX_MODULE_NAME), c.loaded) << r.err;
  // Either way no window can be shown here: the display is missing, or the module is.
  EXPECT_EQ(r.exitCode, 3) << r.Describe();
  const json* error = r.First("error");
  ASSERT_NE(error, nullptr) << r.Describe();
  EXPECT_NE(error->value("message", "").find(c.loaded ? "no display can be opened" : "window module"),
            std::string::npos)
      << *error;
}

#define MODULE TARVSTUB_WX_MODULE_NAME
INSTANTIATE_TEST_SUITE_P(
    Runs, ModulePlacement,
    ::testing::Values(
        PlacementCase{"BesideTheExecutable", "bin/tarvstub", "bin/" MODULE, true},
        PlacementCase{"InTheBundlesPlugIns", "P.app/Contents/MacOS/P", "P.app/Contents/PlugIns/" MODULE,
                      true},
        PlacementCase{"BundleInsideAContentsFolder", "Contents/P.app/Contents/MacOS/P",
                      "Contents/P.app/Contents/PlugIns/" MODULE, true},
        PlacementCase{"OuterContentsFolderIsNoBundle", "Contents/P.app/Contents/MacOS/P",
                      "Contents/PlugIns/" MODULE, false},
        PlacementCase{"NameHoldingContents", "contentsY/bin/tarvstub", "contents/PlugIns/" MODULE, false},
        PlacementCase{"LowerCaseContents", "P.app/contents/MacOS/P", "P.app/contents/PlugIns/" MODULE, false},
        PlacementCase{"LongerNameStartingWithContents", "Contents.d/MacOS/P", "Contents/PlugIns/" MODULE,
                      false},
        PlacementCase{"NotDirectlyInMacOS", "P.app/Contents/MacOS/sub/P", "P.app/Contents/PlugIns/" MODULE,
                      false}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });
#undef MODULE

// A program started from a folder deeper than the system can name (its path longer than PATH_MAX):
// the system cannot say which executable runs, and the name on the command line is whatever the
// starter chose. No module is loaded from the place it names; the run says why.
TEST_F(InstallerProcess, NoModuleWhenTheSystemCannotNameTheExecutable) {
  if (std::string(TARVSTUB_WX_MODULE_NAME).empty()) GTEST_SKIP() << "this build has no window module";
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "the deep folder is made with python3";
  const testkit::Bundle b = Make({{"fWindowTitle", "Product Setup"}});
  const fs::path module = b.app / "Contents/PlugIns" / TARVSTUB_WX_MODULE_NAME;
  ASSERT_TRUE(fs::is_regular_file(module)) << "the bundle tool did not copy the module";
  // The place the command line names, with the module beside the program.
  const fs::path named = sb.dir / "named" / "tarvstub";
  fs::create_directories(named.parent_path());
  fs::copy_file(b.executable, named);
  fs::copy_file(module, named.parent_path() / TARVSTUB_WX_MODULE_NAME);
  // 45 levels of 100 characters, made and entered one at a time; the program is started there by
  // its relative name, with the other place as its name on the command line.
  const std::string script =
      "import os, shutil, sys\n"
      "os.chdir(sys.argv[1])\n"
      "for _ in range(45):\n"
      "    os.mkdir('d' * 100)\n"
      "    os.chdir('d' * 100)\n"
      "shutil.copy(sys.argv[2], 'tarvstub')\n"
      "os.execv('./tarvstub', [sys.argv[3]])\n";
  fs::create_directories(sb.dir / "deep");
  testkit::RunOptions options;
  options.ui = "wx";
  options.timeScale = 1000;
  options.env["LD_DEBUG"] = "files";
  options.robot = {kQuit};
  options.args = {"-c", script, (sb.dir / "deep").string(), b.executable.string(), named.string()};
  const testkit::RunResult r = testkit::RunInstaller(sb, "/usr/bin/python3", options);
  // The tree is deeper than the sandbox's own clean-up reaches by path.
  testkit::RunCommand(sb, {"rm", "-rf", (sb.dir / "deep").string()});

  ASSERT_TRUE(Mapped(r.err, "libc.so")) << "no account from the dynamic loader:\n" << r.err;
  EXPECT_FALSE(Mapped(r.err, TARVSTUB_WX_MODULE_NAME)) << r.err;
  EXPECT_EQ(r.exitCode, 3) << r.Describe();
  const json* error = r.First("error");
  ASSERT_NE(error, nullptr) << r.Describe();
  EXPECT_NE(error->value("message", "").find("does not say which executable is running"), std::string::npos)
      << *error;
}

}  // namespace
}  // namespace installer_test
