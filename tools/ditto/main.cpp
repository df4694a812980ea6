// ditto for hosts that have none: expands and creates zip archives, as the installer calls it.
//   ditto -xk ZIP FOLDER
//   ditto -ck [--keepParent] SOURCE ZIP
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tools/ditto/Heap.h"
#include "tools/ditto/Zip.h"

namespace {

const char kUsage[] =
    "usage: ditto -xk ZIP FOLDER\n"
    "       ditto -ck [--keepParent] SOURCE ZIP\n";

// Options that concern metadata this host does not have (resource forks, extended attributes,
// access lists, quarantine); accepted so that command lines written for macOS keep working.
const std::set<std::string> kIgnored = {"--rsrc",   "--norsrc", "--sequesterRsrc", "--extattr",
                                        "--noextattr", "--acl", "--noacl",         "--qtn",
                                        "--noqtn",  "--preserveHFSCompression",
                                        "--nopreserveHFSCompression"};

int Usage(const std::string& why) {
  std::cerr << "ditto: " << why << "\n" << kUsage;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tarvzip::UseUtf8Names();
  tarvzip::KeepHeapForTheRun();

  bool extract = false, create = false, zip = false, keepParent = false, endOfOptions = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      endOfOptions = true;
    } else if (arg == "--keepParent") {
      keepParent = true;
    } else if (kIgnored.count(arg)) {
    } else if (arg[1] != '-') {
      for (char c : arg.substr(1)) {
        if (c == 'x') extract = true;
        else if (c == 'c') create = true;
        else if (c == 'k') zip = true;
        else return Usage(std::string("unknown option -") + c);
      }
    } else {
      return Usage("unknown option " + arg);
    }
  }
  if (extract == create) return Usage("give one of -x and -c");
  if (!zip) return Usage("only zip archives (-k) are supported");
  if (operands.size() != 2) return Usage("give a source and a destination");
  if (extract && keepParent) return Usage("--keepParent applies to -c only");

  try {
    if (extract) tarvzip::Expand(operands[0], operands[1]);
    else tarvzip::CreateFile(operands[0], keepParent, operands[1]);
  } catch (const std::exception& ex) {
    std::cerr << "ditto: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
