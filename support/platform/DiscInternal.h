// The framework layer's own parts of removable discs: the host's answer and the stand-in drive.
// Nothing outside support/platform/ (and its tests) includes this.
#pragma once

#include <optional>
#include <string>

namespace fw::internal {

// ---------------------------------------------------------------- the host
// The mounted volume that holds a path, from the kernel's table of mounts.
struct MountEntry {
  std::string mountPoint;  // unescaped
  std::string device;      // "major:minor"
  std::string fsType;
  std::string source;  // what was mounted, as the table names it ("/dev/sr0")
};
// The entry of a mountinfo text (the format of /proc/self/mountinfo) whose mount point holds the
// absolute, link-free path: the deepest one, and of several at the same place the last mounted.
std::optional<MountEntry> MountHolding(const std::string& path, const std::string& mountinfo);
// The kernel's name of the block device "major:minor" and whether the disk it belongs to is
// removable, read from the sysfs tree under sysRoot ("/sys" on a real system). Empty name when
// the device is no block device (a virtual or network file system).
struct BlockDevice {
  std::string name;  // "sr0", "sdb1"
  bool removable = false;
};
BlockDevice BlockDeviceOf(const std::string& sysRoot, const std::string& majorMinor);

// The host's removable disc holding an absolute path: the device file to eject, empty when the
// path lies on a fixed volume or its volume cannot be told.
std::string HostRemovableDevice(const std::string& path);
// Ejects the device with the host's tool; answers the tool's exit status (-1: it could not run).
int HostEject(const std::string& device);

// ---------------------------------------------------------------- the stand-in drive
// The folder that stands in for a drive (TARVSTUB_DRIVE); empty when none is set.
std::string StandInDrive();
// Puts the disc held in a folder into the stand-in drive, as a person does: a disc still in the
// drive comes out first. Answers false, with the reason, when there is no stand-in drive or the
// folder cannot be moved in.
bool InsertStandInDisc(const std::string& discFolder, std::string& why);

}  // namespace fw::internal
