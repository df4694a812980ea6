// Removable discs: on Linux the volume that holds a path in the kernel's mount table, the removable flag in
// sysfs, and the stand-in drive with its queue of discs and the robot's insert action.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/platform/DiscInternal.h"
#include "support/platform/Disc_linux.h"
#include "support/platform/Host.h"
#include "support/platform/Process.h"
#include "support/platform/headless/Robot.h"
#include "tests/common/children.h"
#include "tests/platform/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform_test::PlatformTest;
using platform_test::ReadFile;
using platform_test::WriteFile;

// As the kernel writes it: spaces in mount points escaped, optional fields before the "-".
const char* kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:26 / /tmp rw shared:5 - tmpfs tmpfs rw\n"
    "41 22 11:0 / /media/user/My\\040Disc ro,nosuid shared:20 - iso9660 /dev/sr0 ro\n"
    "42 41 8:17 / /media/user/My\\040Disc/inner rw - vfat /dev/sdb1 rw\n"
    "43 22 8:2 / /mnt/a rw - ext4 /dev/sda2 rw\n"
    "44 22 8:18 / /mnt/a rw master:3 - ext4 /dev/sdb2 rw\n"
    "garbage line\n";

// One lookup in kMountinfo: the path asked about and the mount point, device number and source
// expected of the entry that holds it.
struct MountCase {
  const char* name;
  const char* path;
  const char* mountPoint;
  const char* device;
  const char* source;
};
void PrintTo(const MountCase& c, std::ostream* os) {
  *os << c.name;
}

class MountHolding : public ::testing::TestWithParam<MountCase> {};

// The table has lines that overlap, so a case only matches when the right entry wins. "Nested" is
// under both "/media/user/My Disc" and ".../inner", and the longer mount point is chosen.
// "LaterMountHides" finds /mnt/a on two lines (8:2 and 8:18), and the later line wins, giving 8:18
// and /dev/sdb2. The garbage line must be skipped without spoiling any lookup.
TEST_P(MountHolding, FindsTheDeepestLastMountedVolume) {
  const MountCase& c = GetParam();
  const auto entry = fw::host::MountHolding(c.path, kMountinfo);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->mountPoint, c.mountPoint);
  EXPECT_EQ(entry->device, c.device);
  EXPECT_EQ(entry->source, c.source);
}

// "EscapedSpace" asks with a literal space, so the "\040" in the table has to be unescaped before
// comparing. "NamePrefixIsNoFolder" and "SiblingName" show that only whole path components count:
// "/tmpfile" is not under "/tmp", and "/mnt/ab" is not under "/mnt/a".
INSTANTIATE_TEST_SUITE_P(
    Paths, MountHolding,
    ::testing::Values(
        MountCase{"Root", "/home/user/file", "/", "8:1", "/dev/sda1"},
        MountCase{"MountPointItself", "/tmp", "/tmp", "0:26", "tmpfs"},
        MountCase{"NamePrefixIsNoFolder", "/tmpfile", "/", "8:1", "/dev/sda1"},
        MountCase{"EscapedSpace", "/media/user/My Disc/Data#2", "/media/user/My Disc", "11:0", "/dev/sr0"},
        MountCase{"Nested", "/media/user/My Disc/inner/x", "/media/user/My Disc/inner", "8:17", "/dev/sdb1"},
        MountCase{"LaterMountHides", "/mnt/a/b", "/mnt/a", "8:18", "/dev/sdb2"},
        MountCase{"SiblingName", "/mnt/ab", "/", "8:1", "/dev/sda1"}),
    [](const ::testing::TestParamInfo<MountCase>& info) { return std::string(info.param.name); });

// A relative path is never held by any entry, and an empty table holds nothing.
TEST(MountTable, NoEntryForRelativePathsOrAnEmptyTable) {
  EXPECT_FALSE(fw::host::MountHolding("relative/path", kMountinfo).has_value());
  EXPECT_FALSE(fw::host::MountHolding("/home", "").has_value());
}

class SysfsTest : public PlatformTest {
 protected:
  // A sysfs tree as the kernel lays it out: /sys/dev/block/M:m links to the device's folder; a
  // partition's folder lies inside its disk's and has a "partition" file.
  fs::path Sys() {
    const fs::path sys = Scratch() / "sys";
    const fs::path devices = sys / "devices" / "pci0000:00";
    WriteFile(devices / "ata1" / "block" / "sr0" / "removable", "1\n");
    WriteFile(devices / "ata2" / "block" / "sda" / "removable", "0\n");
    WriteFile(devices / "ata2" / "block" / "sda" / "sda1" / "partition", "1\n");
    WriteFile(devices / "usb1" / "block" / "sdb" / "removable", "1\n");
    WriteFile(devices / "usb1" / "block" / "sdb" / "sdb1" / "partition", "1\n");
    fs::create_directories(sys / "dev" / "block");
    // The links are relative to sys/dev/block, so "../../devices/..." resolves inside the scratch
    // tree and never in the real /sys.
    fs::create_directory_symlink("../../devices/pci0000:00/ata1/block/sr0", sys / "dev" / "block" / "11:0");
    fs::create_directory_symlink("../../devices/pci0000:00/ata2/block/sda/sda1",
                                 sys / "dev" / "block" / "8:1");
    fs::create_directory_symlink("../../devices/pci0000:00/usb1/block/sdb/sdb1",
                                 sys / "dev" / "block" / "8:17");
    return sys;
  }
};

// sr0 is a whole disk and carries its own removable flag. sda1 and sdb1 are partitions, so their
// flag comes from the disk folder around them (sda "0", sdb "1"). "0:26" has no link in dev/block,
// and "../8:1" climbs out of it. Both answer an empty name and not removable.
TEST_F(SysfsTest, RemovableFlagComesFromTheDisk) {
  const fs::path sys = Sys();
  const struct {
    const char* device;
    const char* name;
    bool removable;
  } cases[] = {{"11:0", "sr0", true},
               {"8:1", "sda1", false},
               {"8:17", "sdb1", true},
               {"0:26", "", false},
               {"../8:1", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const fw::host::BlockDevice d = fw::host::BlockDeviceOf(sys.string(), c.device);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.removable, c.removable);
  }
}

// The drive folder holds the current disc. drive.queue beside it holds the discs waiting to go in,
// each as a folder. Ejected discs go to drive.ejected beside both. TARVSTUB_DRIVE names the drive.
class StandInDrive : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    drive = Scratch() / "drive";
    WriteFile(drive / "Setup.app" / "Contents" / "Info.plist", "disc 1");
    WriteFile(drive / "Data#2", "piece 2");
    // The queue folders are named so that "a-disc2" sorts before "b-disc3". They are written in
    // the other order, so only their names decide which goes in first.
    WriteFile(Scratch() / "drive.queue" / "b-disc3" / "Data#End", "piece end");
    WriteFile(Scratch() / "drive.queue" / "a-disc2" / "Data#3", "piece 3");
    Env().Set("TARVSTUB_DRIVE", drive.string());
  }
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to make the comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path drive;
};

// What counts is the drive itself, with or without a trailing slash, a piece that does not exist
// yet, and a path whose ".." leads back into the drive. What does not count is a sibling whose
// name only starts with "drive", a ".." that leads out, a relative path, and the empty string.
TEST_F(StandInDrive, CountsAsRemovableInsideTheDriveOnly) {
  EXPECT_TRUE(fw::OnRemovableDisc(drive.string()));
  EXPECT_TRUE(fw::OnRemovableDisc(drive.string() + "/"));
  EXPECT_TRUE(fw::OnRemovableDisc((drive / "Data#9").string())) << "a piece not there yet";
  EXPECT_TRUE(fw::OnRemovableDisc((drive / "sub" / ".." / "Data#2").string()));
  EXPECT_FALSE(fw::OnRemovableDisc((Scratch() / "drive2" / "x").string()));
  EXPECT_FALSE(fw::OnRemovableDisc((drive / ".." / "elsewhere").string()));
  EXPECT_FALSE(fw::OnRemovableDisc("drive/Data#2")) << "relative";
  EXPECT_FALSE(fw::OnRemovableDisc(""));
}

// Each eject moves the drive's contents to drive.ejected/N, numbered from 1, and then moves the
// first queued folder in. The first call sends Data#2 and Setup.app to 1 and puts a-disc2 in. The
// second is given a path inside the drive, sends Data#3 to 2 and puts b-disc3 in. The third sends
// Data#End to 3 and leaves the drive empty. The fourth succeeds but creates no folder 4.
TEST_F(StandInDrive, EjectTakesTheDiscOutAndPutsTheNextOneIn) {
  ASSERT_TRUE(fw::EjectDisc((drive / "").string()));
  EXPECT_EQ(Names(drive), std::vector<std::string>{"Data#3"}) << "the queue's discs go in in name order";
  EXPECT_EQ(Names(Scratch() / "drive.ejected" / "1"), (std::vector<std::string>{"Data#2", "Setup.app"}));
  EXPECT_EQ(ReadFile(Scratch() / "drive.ejected" / "1" / "Data#2"), "piece 2");

  ASSERT_TRUE(fw::EjectDisc((drive / "Data#3").string()));
  EXPECT_EQ(Names(drive), std::vector<std::string>{"Data#End"});
  ASSERT_TRUE(fw::EjectDisc(drive.string()));
  EXPECT_TRUE(fs::is_empty(drive)) << "no disc left in the queue: the drive stays empty";
  EXPECT_TRUE(fs::is_empty(Scratch() / "drive.queue"));
  EXPECT_EQ(Names(Scratch() / "drive.ejected"), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_TRUE(fw::EjectDisc(drive.string())) << "ejecting an empty drive is harmless";
  EXPECT_FALSE(fs::exists(Scratch() / "drive.ejected" / "4"));

  // There is one "eject" event per call, including the call on an empty drive. "in" names the
  // queued folder put in and "out" the folder the old disc went to. The third event has an empty
  // "in" because the queue was empty, and the fourth has an empty "out" because there was nothing
  // to take out.
  const auto events = Session().Events("eject");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].value("in", "?"), "a-disc2");
  EXPECT_EQ(events[0].value("out", "?"), (Scratch() / "drive.ejected" / "1").string());
  EXPECT_EQ(events[2].value("in", "?"), "");
  EXPECT_EQ(events[3].value("out", "?"), "");
}

TEST_F(StandInDrive, EjectOutsideTheDriveDoesNothingThere) {
  const fs::path elsewhere = Scratch() / "elsewhere";
  fs::create_directories(elsewhere);
  // If the scratch folder itself counts as a removable disc, "elsewhere" would too, and the
  // expectations below would not hold.
  if (fw::OnRemovableDisc(elsewhere.string())) GTEST_SKIP() << "the scratch folder lies on a removable disc";
  EXPECT_FALSE(fw::EjectDisc(elsewhere.string()));
  EXPECT_FALSE(fw::EjectDisc("relative"));
  EXPECT_EQ(Names(drive), (std::vector<std::string>{"Data#2", "Setup.app"}));
  EXPECT_TRUE(Session().Events("eject").empty());
}

// Insert first ejects the current disc to drive.ejected/1, then moves the named folder into the
// drive, so the folder leaves the queue. On failure it answers false and puts the reason in why.
// The reason names either the missing folder or the unset TARVSTUB_DRIVE.
TEST_F(StandInDrive, InsertPutsADiscInAfterTakingTheOldOneOut) {
  std::string why;
  ASSERT_TRUE(fw::internal::InsertStandInDisc((Scratch() / "drive.queue" / "b-disc3").string(), why)) << why;
  EXPECT_EQ(Names(drive), std::vector<std::string>{"Data#End"});
  EXPECT_FALSE(fs::exists(Scratch() / "drive.queue" / "b-disc3"));
  EXPECT_EQ(Names(Scratch() / "drive.ejected" / "1"), (std::vector<std::string>{"Data#2", "Setup.app"}));

  EXPECT_FALSE(fw::internal::InsertStandInDisc((Scratch() / "no-such-disc").string(), why));
  EXPECT_NE(why.find("no-such-disc"), std::string::npos) << why;
  Env().Unset("TARVSTUB_DRIVE");
  EXPECT_FALSE(fw::internal::InsertStandInDisc((Scratch() / "drive.queue" / "a-disc2").string(), why));
  EXPECT_NE(why.find("TARVSTUB_DRIVE"), std::string::npos) << why;
}

TEST_F(StandInDrive, RobotInsertsADiscWhileAWindowWaits) {
  // A robot line is a window name, then actions separated by commas. "insert" takes everything up
  // to the next comma as its path, spaces included.
  auto line = fw::headless::ParseRobotScript({"MessageModal: insert /discs/disc 3, press Yes"});
  ASSERT_EQ(line.size(), 1u);
  ASSERT_EQ(line[0].actions.size(), 2u);
  EXPECT_EQ(line[0].actions[0].verb, "insert");
  EXPECT_EQ(line[0].actions[0].name, "/discs/disc 3");

  fw::Window w("MessageModal", 200, 100, "Question");
  auto* yes = w.Add<fw::PushButton>("Yes", 10, 60, 80, 20, "Yes");
  yes->Action = [&] { w.Hide(); };
  // The robot acts while ShowModal waits. It inserts a-disc2 and then presses Yes, whose action
  // hides the window and lets ShowModal return. Having used up the script leaves no robot lines.
  Robot({"MessageModal: insert " + (Scratch() / "drive.queue" / "a-disc2").string() + ", press Yes"});
  w.ShowModal();
  EXPECT_EQ(Names(drive), std::vector<std::string>{"Data#3"});
  EXPECT_TRUE(Session().RemainingRobotLines().empty());

  // Inserting a folder that does not exist is a robot failure, and it surfaces as an exception out
  // of ShowModal.
  Robot({"MessageModal: insert " + (Scratch() / "gone").string()});
  EXPECT_THROW(w.ShowModal(), fw::testing::RobotFailure);
}

}  // namespace

namespace {

using EjectTool = PlatformTest;

// The tool that ejects a disc is the installer's helper: when the installer is killed while the tool
// runs, the tool ends with it.
TEST_F(EjectTool, EndsWithAKilledInstaller) {
  const fs::path bin = Scratch() / "bin", pidFile = Scratch() / "eject.pid";
  WriteFile(bin / "eject",
            "#!/bin/sh\necho $$ > '" + pidFile.string() + ".new'\nmv '" + pidFile.string() + ".new' '" +
                pidFile.string() + "'\nexec sleep 600\n",
            true);
  Env().Set("PATH", bin.string() + ":" + std::getenv("PATH"));
  if (fw::internal::FindTool("eject") != (bin / "eject").string())
    GTEST_SKIP() << "another eject comes first on the tools' path";
  // What the killed installer leaves comes to this process.
  const testkit::OrphanCatcher orphans;
  // The child plays the installer. It exits 0 only if EjectDevice answers 0, and it blocks in that
  // call while the tool sleeps.
  const pid_t installer = ::fork();
  if (installer == 0) ::_exit(fw::host::EjectDevice("/dev/no-such-disc") == 0 ? 0 : 1);
  ASSERT_GT(installer, 0);
  // Bounded, so that a tool that never starts fails the case instead of holding it.
  for (int i = 0; i < 3000 && !fs::exists(pidFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // SignalChild answers false when the child had already ended before the kill.
  const bool killed = testkit::SignalChild(installer, SIGKILL);
  ::waitpid(installer, nullptr, 0);
  ASSERT_TRUE(fs::exists(pidFile)) << "the stand-in eject never started";
  ASSERT_TRUE(killed) << "the installer ended before it was killed";
  // Its end comes a moment after the installer's: waited for, within a bound.
  EXPECT_EQ(orphans.Survivors(), std::vector<pid_t>{}) << "the eject tool outlived the installer";
}

}  // namespace
