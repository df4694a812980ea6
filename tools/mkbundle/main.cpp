// Writes an installer bundle from a JSON description:
//   tarvstub-mkbundle DESCRIPTION.json --out DIR
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/ditto/Heap.h"
#include "tools/ditto/Zip.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/Description.h"

namespace fs = std::filesystem;

namespace {

const char kName[] = "tarvstub-mkbundle";

int Usage(const std::string& why) {
  std::cerr << kName << ": " << why << "\nusage: " << kName << " DESCRIPTION.json --out DIR\n";
  return 2;
}

// The folder this tool runs from, where the build puts the installer stub as well.
fs::path ToolFolder(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  tarvzip::UseUtf8Names();
  // The payload of a whole-installer test is zipped entry by entry, as ditto -ck does it.
  tarvzip::KeepHeapForTheRun();
  std::string description, out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg.rfind("--out=", 0) == 0) {
      out = arg.substr(6);
    } else if (!arg.empty() && arg[0] != '-' && description.empty()) {
      description = arg;
    } else {
      return Usage("unexpected argument " + arg);
    }
  }
  if (description.empty() || out.empty()) return Usage("give a description and --out DIR");

  mkbundle::Plan plan;
  try {
    plan = mkbundle::ReadDescription(description, ToolFolder(argv[0]) / "tarvstub");
  } catch (const mkbundle::DescriptionError& ex) {
    std::cerr << kName << ": " << description << ": " << ex.what() << "\n";
    return 2;
  }
  try {
    std::cout << mkbundle::WriteBundle(plan, out).string() << "\n";
  } catch (const std::exception& ex) {
    std::cerr << kName << ": " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
