// How Linux tells the volume that holds a path and whether its disk is removable: the kernel's
// mount table and sysfs. Read from given texts and folders, so that tests can hand in their own.
#pragma once

#include <optional>
#include <string>

namespace fw::host {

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

}  // namespace fw::host
