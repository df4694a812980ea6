// Removable discs: the host's answer, or the stand-in drive that tests set with TARVSTUB_DRIVE.
//
// The stand-in drive is the folder DRIVE. Whatever lies in it is the disc in the drive; the folder
// DRIVE.queue holds the discs still to come, one folder each, taken in name order; DRIVE.ejected
// receives the discs taken out, numbered 1, 2, ... in the order they came out.
#include "support/platform/Disc.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "support/platform/DiscInternal.h"
#include "support/platform/Environment.h"
#include "support/platform/Host.h"
#include "support/platform/Transcript.h"

namespace fs = std::filesystem;

namespace fw {
namespace {

fs::path Normal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal() : p;
}

bool Within(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

std::vector<fs::path> EntriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool MoveEntries(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  for (const fs::path& entry : EntriesOf(from)) {
    fs::rename(entry, to / entry.filename(), ec);
    if (ec) return false;
  }
  return true;
}

// Takes the disc in the stand-in drive out; answers the folder it went to, empty for an empty drive.
std::string TakeOut(const fs::path& drive, bool& ok) {
  ok = true;
  if (EntriesOf(drive).empty()) return {};
  const fs::path ejected = drive.string() + ".ejected";
  int n = 1;
  std::error_code ec;
  while (fs::exists(ejected / std::to_string(n), ec)) ++n;
  const fs::path out = ejected / std::to_string(n);
  ok = MoveEntries(drive, out);
  return out.string();
}

bool PutIn(const fs::path& drive, const fs::path& disc) {
  if (!MoveEntries(disc, drive)) return false;
  std::error_code ec;
  fs::remove(disc, ec);
  return true;
}

bool EjectStandIn(const fs::path& drive, const std::string& path) {
  bool ok = true;
  const std::string out = TakeOut(drive, ok);
  std::string in;
  if (ok) {
    // The next disc of the queue goes in as soon as the tray is open.
    for (const fs::path& disc : EntriesOf(drive.string() + ".queue")) {
      if (!fs::is_directory(disc)) continue;
      in = disc.filename().string();
      ok = PutIn(drive, disc);
      break;
    }
  }
  transcript::Emit(
      "eject", {{"path", path}, {"drive", drive.string()}, {"out", out}, {"in", in}, {"status", ok ? 0 : 1}});
  return ok;
}

}  // namespace

namespace internal {

std::string StandInDrive() {
  const std::string drive = Env("TARVSTUB_DRIVE");
  return drive.empty() ? drive : Normal(drive).string();
}

bool InsertStandInDisc(const std::string& discFolder, std::string& why) {
  const std::string drive = StandInDrive();
  if (drive.empty()) {
    why = "no stand-in drive is set (TARVSTUB_DRIVE)";
    return false;
  }
  if (!fs::is_directory(discFolder)) {
    why = "no disc folder " + discFolder;
    return false;
  }
  bool ok = true;
  TakeOut(drive, ok);
  if (!ok || !PutIn(drive, discFolder)) {
    why = "the disc " + discFolder + " could not be put into " + drive;
    return false;
  }
  return true;
}

}  // namespace internal

bool OnRemovableDisc(const std::string& path) {
  // A relative path would be taken from wherever the process happens to stand.
  if (path.empty() || path[0] != '/') return false;
  const fs::path normal = Normal(path);
  const std::string drive = internal::StandInDrive();
  if (!drive.empty() && Within(normal, drive)) return true;
  return !host::RemovableDiscDevice(normal.string()).empty();
}

bool EjectDisc(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  const fs::path normal = Normal(path);
  const std::string drive = internal::StandInDrive();
  if (!drive.empty() && Within(normal, drive)) return EjectStandIn(drive, path);
  const std::string device = host::RemovableDiscDevice(normal.string());
  if (device.empty()) return false;
  const int status = host::EjectDevice(device);
  transcript::Emit("eject", {{"path", path}, {"device", device}, {"status", status}});
  return status == 0;
}

}  // namespace fw
