// Expansions of a real installer run whose destination lies where someone else may write: a folder
// of the archive that they swap for a link to a folder shut to them, between two entries, takes
// nothing where the link leads, and the expansion reports its failure. As root the folder is another
// user's.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class Expansion : public EngineProcess {
 protected:
  // The folder the link leads to: only this user may enter it.
  fs::path Closed() {
    const fs::path folder = sb().dir / "closed";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
  }

  // An archive whose folder "d" comes before the file in it, a file anyone may write to, as someone
  // who wants it in the closed folder would make it.
  fs::path TheirArchive(const fs::path& zip) {
    const fs::path folder = sb().dir / "theirs";
    const fs::path file = sb().Write(folder / "d" / "evil.txt", "chosen by them");
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                    fs::perm_options::replace);
    fs::create_directories(zip.parent_path());
    const testkit::RunResult made =
        testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", folder.string(), zip.string()});
    EXPECT_EQ(made.exitCode, 0) << made.Describe();
    return zip;
  }

  static std::string SwapAfterEntry(const fs::path& level, const fs::path& target) {
    return level.string() + ">" + target.string();
  }
};

// The program opened after the installation is a zip archive in a home folder that is not the
// installing user's: it is expanded beside itself, by a ditto of its own that outlives the run.
TEST_F(Expansion, AnArchiveOpenedAfterwardsInAnotherUsersHomeTakesNothingThroughASwappedFolder) {
  const fs::path closed = Closed();
  const fs::path zip = TheirArchive(sb().home / "big.zip");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(sb().home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(zip.c_str(), 65534, 65534), 0);
  }
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fExecuteAfterName", "UserAccount/big.zip"}});
  // The ditto that the opener finds first, beside the installer, notes how that expansion ended.
  const fs::path status = sb().dir / "status.txt";
  sb().Write(b.executable.parent_path() / "ditto",
             "#!/bin/sh\n'" + testkit::DittoPath().string() + "' \"$@\"\nstatus=$?\n" +
                 "case \"$*\" in *big.zip*) echo $status > '" + status.string() + "' ;; esac\nexit $status\n",
             true);
  testkit::RunOptions options;
  options.waitForDescendants = true;
  options.env["TARVSTUB_SWAP_AFTER_ENTRY"] = SwapAfterEntry(sb().home / "d", closed);
  const testkit::RunResult r = Run(b, {kInstall}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  ASSERT_TRUE(fs::exists(status)) << "the archive was expanded\n" << r.Describe();
  EXPECT_NE(sb().Read(status), "0\n") << "the expansion reports its failure";
  EXPECT_TRUE(fs::is_symlink(sb().home / "d")) << "the swap took place";
  EXPECT_TRUE(fs::is_empty(closed)) << "nothing went where the link leads";
}

// The chosen variant goes into a new folder inside one of the installation that anyone may write to.
TEST_F(Expansion, AChoiceIntoAFolderAnyoneMayWriteToTakesNothingThroughASwappedFolder) {
  const fs::path closed = Closed();
  const fs::path zip = TheirArchive(sb().dir / "zips" / "lite.zip");
  const fs::path payload = Product();
  fs::create_directories(payload / "Shared");
  fs::permissions(payload / "Shared", fs::perms::all, fs::perm_options::replace);
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallChoices", "Lite,lite.zip,Shared/Plugins,tip"}},
           {{"payload", payload.string()}, {"resources", {{"lite.zip", zip.string()}}}});
  const fs::path target = sb().applications / "Product";
  testkit::RunOptions options;
  options.env["TARVSTUB_SWAP_AFTER_ENTRY"] = SwapAfterEntry(target / "Shared" / "Plugins" / "d", closed);
  const testkit::RunResult r = Run(b, {kInstall, "TChoiceDlg: key Return", kOkMsgBox}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"Install failed for selected choice"}) << r.Describe();
  EXPECT_TRUE(fs::is_empty(closed)) << "nothing went where the link leads";
  ExpectInstalled(target);
}

}  // namespace
}  // namespace engine_test
