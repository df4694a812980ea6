// Loads the wx backend's module (a shared library) with the dynamic loader, the first time windows
// are real. The module lies beside the running executable (the build puts it in build/bin, with the
// programs) or in the PlugIns folder of the bundle whose Contents/MacOS holds the executable, where
// the bundle tool copies it. Both places are found from the executable the system started, never
// from the environment or the command line (when the system cannot name it, nothing is loaded), and
// the bundle only from whole levels with their exact names: a folder elsewhere whose name merely
// holds "contents" is nobody's bundle. So what is loaded is as trusted as the program itself.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/platform/Backend.h"
#include "support/platform/BundlePath.h"
#include "support/platform/Host.h"
#include "support/platform/SharedLibrary.h"

namespace fw {
namespace {

using Entry = Backend* (*)(int argc, char** argv);

#ifdef TARVSTUB_WX_MODULE
Entry LoadEntry(std::string& why) {
  namespace fs = std::filesystem;
  // The command line's program name is whatever the starter chose: a host that cannot name the
  // executable gets no module rather than one from a place anybody could have named.
  const std::string exe = host::RunningExecutable();
  if (exe.empty()) {
    why = "the window module " TARVSTUB_WX_MODULE
          " cannot be looked for: the system does not say which executable is running";
    return nullptr;
  }
  const fs::path folder = fs::path(exe).parent_path();
  std::vector<fs::path> candidates = {folder / TARVSTUB_WX_MODULE};
  if (const BundlePath bundle = BundleHolding(exe); bundle.found)
    candidates.push_back(fs::path(bundle.contents) / "PlugIns" / TARVSTUB_WX_MODULE);
  for (const fs::path& path : candidates) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    const std::optional<SharedLibrary> module = SharedLibrary::Open(path.string(), why);
    if (!module) {
      why = "the window module cannot be loaded: " + why;
      return nullptr;
    }
    auto entry = module->Function<Entry>("tarvstub_wx_backend");
    if (!entry) why = "the window module " + path.string() + " has no entry";
    return entry;
  }
  why = "the window module " TARVSTUB_WX_MODULE " is neither beside " + exe +
        " nor in the bundle's PlugIns folder";
  return nullptr;
}
#endif

struct Loaded {
  Entry entry = nullptr;
  std::string why;
};

const Loaded& Module() {
  static const Loaded loaded = [] {
    Loaded l;
#ifdef TARVSTUB_WX_MODULE
    l.entry = LoadEntry(l.why);
#endif
    return l;
  }();
  return loaded;
}

}  // namespace

bool LoadWxModule(std::string* why) {
  const Loaded& m = Module();
  if (why) *why = m.why;
  return m.entry != nullptr;
}

std::unique_ptr<Backend> MakeWxBackend(int argc, char** argv) {
  const Loaded& m = Module();
  return std::unique_ptr<Backend>(m.entry ? m.entry(argc, argv) : nullptr);
}

}  // namespace fw
