// The Linux answers to the framework's host questions: /proc, pipe2, the names of libraries, and the
// environment for the display.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "support/platform/Environment.h"
#include "support/platform/Host.h"
#include "support/platform/Process.h"

namespace fw::host {

std::string RunningExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, size_t(n));
}

bool PhysicalMemoryMegabytes(int64_t& megabytes) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb >> unit) {
    if (key == "MemTotal:") {
      megabytes = kb / 1024;
      return true;
    }
  }
  return false;
}

bool OpenPipe(int fds[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

bool EndWithParent(pid_t parent, int signal) {
  // The signal is asked for first: a parent that ends after the check sends it, and one that ended
  // before has handed the child to another process, which the check sees.
  return ::prctl(PR_SET_PDEATHSIG, signal) == 0 && ::getppid() == parent;
}

std::string DesktopOpener() {
  // Freedesktop desktops hand a file or folder to the user's chosen application through xdg-open.
  return internal::FindTool("xdg-open");
}

std::string CurlLibraryFile() {
  // The name libcurl's interface has kept since 2006, so that any libcurl of these years will do.
  return "libcurl.so.4";
}

bool SystemVersion(int64_t&, int64_t&) {
  // Linux has no macOS version to give; a run that needs one names it through the stand-in.
  return false;
}

bool DisplayPresent() {
  // The X11 and the Wayland clients' own variables: GTK opens whichever is named.
  return !internal::Env("DISPLAY").empty() || !internal::Env("WAYLAND_DISPLAY").empty();
}

}  // namespace fw::host
