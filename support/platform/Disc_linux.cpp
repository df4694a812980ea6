// Removable discs on Linux: the kernel's mount table names the device that holds a path, sysfs
// tells whether its disk is removable, and the util-linux tool `eject` ejects it.
#include "support/platform/Disc_linux.h"

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/platform/Host.h"
#include "support/platform/Process.h"

namespace fs = std::filesystem;

namespace fw::host {
namespace {

// Mount points in the table escape space, tab, line feed and backslash as three octal digits.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool Holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  return path == mountPoint ||
         (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
          path[mountPoint.size()] == '/');
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::optional<MountEntry> MountHolding(const std::string& path, const std::string& mountinfo) {
  std::optional<MountEntry> best;
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
    if (fields.size() < 7) continue;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) continue;
    MountEntry e;
    e.device = fields[2];
    e.mountPoint = Unescape(fields[4]);
    e.fsType = fields[dash + 1];
    e.source = Unescape(fields[dash + 2]);
    if (!Holds(e.mountPoint, path)) continue;
    // A later mount at the same place hides the earlier one.
    if (!best || e.mountPoint.size() >= best->mountPoint.size()) best = e;
  }
  return best;
}

BlockDevice BlockDeviceOf(const std::string& sysRoot, const std::string& majorMinor) {
  BlockDevice d;
  if (majorMinor.empty() || majorMinor.find('/') != std::string::npos) return d;
  std::error_code ec;
  const fs::path device = fs::canonical(fs::path(sysRoot) / "dev" / "block" / majorMinor, ec);
  if (ec) return d;
  d.name = device.filename().string();
  // A partition's flag is its disk's.
  const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
  const std::string flag = ReadText(disk / "removable");
  d.removable = !flag.empty() && flag[0] == '1';
  return d;
}

std::string RemovableDiscDevice(const std::string& path) {
  const auto mount = MountHolding(path, ReadText("/proc/self/mountinfo"));
  if (!mount) return {};
  const BlockDevice device = BlockDeviceOf("/sys", mount->device);
  if (device.name.empty() || !device.removable) return {};
  return "/dev/" + device.name;
}

int EjectDevice(const std::string& device) {
  const std::string tool = internal::FindTool("eject");
  if (tool.empty()) return -1;
  // The device is one word of the tool's arguments; no shell sees it.
  const pid_t pid = internal::Spawn({tool, device}, internal::Lifetime::kHelper);
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return internal::ExitStatus(status);
}

}  // namespace fw::host
