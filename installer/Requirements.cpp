// The minimum system version and memory that the publisher can require.
#include "installer/TarvStubWindow.h"
#include "support/ViewConst.h"

namespace {

struct SystemKey {
  const char* key;
  int64_t major, minor;  // the oldest version the key lets through
  const char* message;
};

// The keys for version 10 speak only to systems of version 10: any later major version passes.
const SystemKey kSystemKeys[] = {
    {"MacOS10.10", 10, 10, "Mac OS X 10.10 or later is required."},
    {"MacOS10.11", 10, 11, "Mac OS X 10.11 or later is required."},
    {"MacOS10.12", 10, 12, "Mac OS X 10.12 or later is required."},
    {"MacOS10.13", 10, 13, "Mac OS X 10.13 or later is required."},
    {"MacOS10.14", 10, 14, "Mac OS X 10.14 or later is required."},
    {"MacOS10.15", 10, 15, "Mac OS X 10.15 or later is required."},
    {"MacOS11.0", 11, 0, "Mac OS X 11.0 or later is required."},
    {"MacOS11.1", 11, 1, "Mac OS X 11.1 or later is required."},
    {"MacOS11.2", 11, 2, "Mac OS X 11.2 or later is required."},
    {"MacOS11.3", 11, 3, "Mac OS X 11.3 or later is required."},
};

bool Refuses(const SystemKey& k, int64_t major, int64_t minor) {
  if (k.major == 10) return major == 10 && minor < k.minor;
  return major < k.major || (major == k.major && minor < k.minor);
}

struct MemoryKey {
  const char* key;
  int64_t megabytes;  // a gigabyte counts as 1000 megabytes
  const char* message;
};

const MemoryKey kMemoryKeys[] = {
    {"250MB", 250, "250 MB RAM is required."}, {"500MB", 500, "500 MB RAM is required."},
    {"1GB", 1000, "1 GB RAM is required."},    {"2GB", 2000, "2 GB RAM is required."},
    {"4GB", 4000, "4 GB RAM is required."},    {"8GB", 8000, "8 GB RAM is required."},
    {"16GB", 16000, "16 GB RAM is required."}, {"32GB", 32000, "32 GB RAM is required."},
};

}  // namespace

std::vector<std::string> TarvStubWindow::RequirementMessages(const std::string& minOS, const std::string& minRAM,
                                                             int64_t major, int64_t minor, int64_t memoryMB) {
  std::vector<std::string> messages;
  for (const SystemKey& k : kSystemKeys) {
    if (ViewConst::NonCaseMatch(minOS, k.key) && Refuses(k, major, minor)) messages.push_back(k.message);
  }
  for (const MemoryKey& k : kMemoryKeys) {
    if (ViewConst::NonCaseMatch(minRAM, k.key) && memoryMB < k.megabytes) messages.push_back(k.message);
  }
  return messages;
}

bool TarvStubWindow::CheckMinOSorRAM() {
  // A selector the system does not answer leaves its figure at 0.
  int64_t major = 0, minor = 0, memory = 0;
  fw::Gestalt("ramm", memory);
  if (fw::Gestalt("sys1", major)) fw::Gestalt("sys2", minor);

  const std::vector<std::string> messages = RequirementMessages(fMinOS, fMinRAM, major, minor, memory);
  for (const std::string& m : messages) fw::MsgBox(m);
  return messages.empty();
}
