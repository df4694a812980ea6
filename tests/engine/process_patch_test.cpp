// Patch installations in real installer runs: the patch folder merged into an installation with
// nested folders, "*Delete*" names, files passed over, failures reported by path, links that lead
// out of the installation, and the patch folder removed afterwards.
#include <functional>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class Patch : public EngineProcess {
 public:
  using EngineProcess::sb;
  fs::path Installed() const { return sb().applications / "Product"; }
  // A file of the patch folder that the payload holds.
  void PatchFile(const std::string& rel, const std::string& content = "patched") {
    sb().Write(sb().dir / "patch" / "ProductPatch" / rel, content);
  }
  void PatchFolder(const std::string& rel) {
    fs::create_directories(sb().dir / "patch" / "ProductPatch" / rel);
  }
  void InstalledFile(const std::string& rel, const std::string& content = "installed") {
    sb().Write(Installed() / rel, content);
  }

  testkit::RunResult RunPatch(size_t messages) {
    const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInstallationPatch", true}},
                                   {{"payload", (sb().dir / "patch" / "ProductPatch").string()}});
    std::vector<std::string> robot = {kInstall};
    robot.insert(robot.end(), messages, kOkMsgBox);
    return Run(b, robot);
  }
};

struct PatchCase {
  const char* name;
  std::function<void(Patch&)> setUp;  // the installation and the patch folder
  std::function<std::vector<std::string>(Patch&)> messages;
  std::function<void(Patch&)> check;
};

void PrintTo(const PatchCase& c, std::ostream* os) {
  *os << c.name;
}

class PatchRun : public Patch, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchRun, Merge) {
  const PatchCase& c = GetParam();
  c.setUp(*this);
  const std::vector<std::string> messages = c.messages(*this);
  const testkit::RunResult r = RunPatch(messages.size());
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), messages) << r.Describe();
  EXPECT_EQ(r.First("shell"), nullptr);
  // The patch folder and the archive are gone; nothing else is beside the installation.
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
  c.check(*this);
}

const PatchCase kPatchCases[] = {
    {"NestedFoldersNewReplacedAndDeleted",
     [](Patch& t) {
       t.InstalledFile("readme.txt", "old readme");
       t.InstalledFile("keep.txt", "keep");
       t.InstalledFile("Bin/Old.dylib");
       t.InstalledFile("Bin/Keep.dylib", "keep");
       t.InstalledFile("Lib/Old.txt");
       t.InstalledFile("Lib/Plugins/Legacy/a/b.txt");
       t.InstalledFile("Lib/Plugins/Current/x.txt", "current");
       t.PatchFile("readme.txt", "new readme");
       t.PatchFile("Bin/New.dylib", "new");
       t.PatchFile("Bin/*Delete*Old.dylib", "");
       t.PatchFile("Lib/Old*delete*.txt", "");
       t.PatchFile("Lib/Plugins/*Delete*Legacy/ignored.txt", "not looked at");
       t.PatchFile("Lib/Plugins/Current/y.txt", "y");
       t.PatchFile("New/Sub/file.txt", "deep");
     },
     [](Patch&) { return std::vector<std::string>{}; },
     [](Patch& t) {
       const fs::path i = t.Installed();
       EXPECT_EQ(t.sb().Read(i / "readme.txt"), "new readme");
       EXPECT_EQ(t.sb().Read(i / "keep.txt"), "keep");
       EXPECT_EQ(t.sb().Read(i / "Bin/New.dylib"), "new");
       EXPECT_FALSE(fs::exists(i / "Bin/Old.dylib"));
       EXPECT_EQ(t.sb().Read(i / "Bin/Keep.dylib"), "keep");
       EXPECT_FALSE(fs::exists(i / "Lib/Old.txt"));
       EXPECT_FALSE(fs::exists(i / "Lib/Plugins/Legacy"));
       EXPECT_FALSE(fs::exists(i / "Lib/Plugins/ignored.txt"));
       EXPECT_EQ(t.sb().Read(i / "Lib/Plugins/Current/x.txt"), "current")
           << "folders merge, never replaced whole";
       EXPECT_EQ(t.sb().Read(i / "Lib/Plugins/Current/y.txt"), "y");
       EXPECT_EQ(t.sb().Read(i / "New/Sub/file.txt"), "deep");
       for (const auto& e : fs::recursive_directory_iterator(i))
         EXPECT_EQ(e.path().filename().string().find("Delete"), std::string::npos) << e.path();
     }},
    {"DotFilesArePassedOverAndAFileInAMissingBundleFails",
     [](Patch& t) {
       t.InstalledFile("readme.txt");
       t.PatchFile(".DS_Store", "finder");
       t.PatchFile("Bin/.hidden", "hidden");
       t.PatchFile("Tool.app/Info.txt", "info");
     },
     [](Patch& t) {
       // The folder above a new file is looked for above the bundle, so the bundle is not made.
       return std::vector<std::string>{"Patch Failed: " + (t.Installed() / "Tool.app/Info.txt").string()};
     },
     [](Patch& t) {
       EXPECT_FALSE(fs::exists(t.Installed() / ".DS_Store"));
       EXPECT_FALSE(fs::exists(t.Installed() / "Bin/.hidden"));
       EXPECT_FALSE(fs::exists(t.Installed() / "Tool.app"));
       EXPECT_EQ(t.sb().Read(t.Installed() / "readme.txt"), "installed");
     }},
    {"FailuresAreReportedByPathAndTheMergeGoesOn",
     [](Patch& t) {
       t.InstalledFile("Data/inner.txt", "inner");
       t.PatchFile("A.app/one.txt");
       t.PatchFile("B.app/two.txt");
       t.PatchFile("Data/added.txt", "added");
     },
     [](Patch& t) {
       return std::vector<std::string>{"Patch Failed: " + (t.Installed() / "A.app/one.txt").string(),
                                       "Patch Failed: " + (t.Installed() / "B.app/two.txt").string()};
     },
     [](Patch& t) { EXPECT_EQ(t.sb().Read(t.Installed() / "Data/added.txt"), "added"); }},
    {"MarkedNamesThatNameNoItemDeleteNothing",
     [](Patch& t) {
       t.InstalledFile("Lib/kept.txt", "kept");
       t.InstalledFile("top.txt", "top");
       t.PatchFile("*Delete*/x.txt");
       t.PatchFile("*Delete*../x.txt");
       t.PatchFile("*Delete*./x.txt");
       t.PatchFile("Lib/*Delete*", "");
       t.PatchFile("Lib/*Delete*..", "");
     },
     [](Patch&) { return std::vector<std::string>{}; },
     [](Patch& t) {
       EXPECT_EQ(t.sb().Read(t.Installed() / "Lib/kept.txt"), "kept");
       EXPECT_EQ(t.sb().Read(t.Installed() / "top.txt"), "top");
       EXPECT_TRUE(fs::exists(t.sb().applications));
     }},
    {"LinksInsideTheInstallationAreFollowedLinksOutAreNot",
     [](Patch& t) {
       t.sb().Write(t.sb().dir / "outside" / "victim.txt", "victim");
       t.sb().Write(t.sb().dir / "outside" / "Legacy" / "f.txt", "f");
       fs::create_directories(t.Installed());
       fs::create_directory_symlink(t.sb().dir / "outside", t.Installed() / "Lib");
       t.InstalledFile("Fw/Versions/A/lib.txt", "old lib");
       fs::create_directory_symlink("Versions/A", t.Installed() / "Fw/Current");
       t.PatchFile("Lib/*Delete*victim.txt", "");
       t.PatchFile("Lib/*Delete*Legacy/x", "");
       t.PatchFile("Lib/new.txt", "new");
       t.PatchFile("Fw/Current/lib.txt", "new lib");
     },
     [](Patch& t) {
       return std::vector<std::string>{"Patch Failed: " + (t.Installed() / "Lib/new.txt").string()};
     },
     [](Patch& t) {
       EXPECT_EQ(t.sb().Read(t.sb().dir / "outside" / "victim.txt"), "victim");
       EXPECT_EQ(t.sb().Read(t.sb().dir / "outside" / "Legacy" / "f.txt"), "f");
       EXPECT_FALSE(fs::exists(t.sb().dir / "outside" / "new.txt"));
       EXPECT_TRUE(fs::is_symlink(t.Installed() / "Lib"));
       EXPECT_EQ(t.sb().Read(t.Installed() / "Fw/Versions/A/lib.txt"), "new lib");
       EXPECT_TRUE(fs::is_symlink(t.Installed() / "Fw/Current"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Patch, PatchRun, ::testing::ValuesIn(kPatchCases),
                         [](const ::testing::TestParamInfo<PatchCase>& info) {
                           return std::string(info.param.name);
                         });

// An old patch folder from an interrupted run is replaced by the new one, and the post-install
// commands run against the installation folder once the patch is merged.
TEST_F(Patch, OldPatchFolderIsReplacedAndTheCommandsSeeTheInstallation) {
  InstalledFile("readme.txt", "old");
  sb().Write(sb().applications / "ProductPatch" / "stale.txt", "stale");
  PatchFile("readme.txt", "new");
  const fs::path copy = sb().dir / "copy.txt";
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallationPatch", true},
                                  {"fPostCopy", "readme.txt=" + copy.string()}},
                                 {{"payload", (sb().dir / "patch" / "ProductPatch").string()}});
  const testkit::RunResult r = Run(b, {kInstall});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_FALSE(fs::exists(Installed() / "stale.txt"));
  EXPECT_EQ(sb().Read(copy), "new");
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

}  // namespace
}  // namespace engine_test
