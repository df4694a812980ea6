// The Linux answers to the framework's host questions: /proc, pipe2, the names of libraries, and the
// environment for the display.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

bool AdoptOrphans() {
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

namespace {

// The parent of a process, read from /proc/<pid>/stat without allocating: the fields after the
// command's name, which ends at the line's last ")", are the state and then the parent's pid.
pid_t ParentOf(const char* pid) {
  char path[64] = "/proc/";
  std::strncat(path, pid, sizeof path - 12);
  std::strcat(path, "/stat");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  // ") S 1234 ..."
  if (!close || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') return -1;
  pid_t parent = 0;
  for (const char* c = close + 4; *c >= '0' && *c <= '9'; ++c) parent = parent * 10 + (*c - '0');
  return parent;
}

// /proc is the process file system of this process's own pid namespace: "self" there names this
// process. An empty folder in its place (a container or a sandbox without one), or the /proc of
// another namespace, would list no child or the wrong ones.
bool OwnProc(int proc) {
  struct statfs fs {};
  if (::fstatfs(proc, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
  char self[32];
  const ssize_t n = ::readlinkat(proc, "self", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  char* end = nullptr;
  const long pid = std::strtol(self, &end, 10);
  return *end == '\0' && pid == ::getpid();
}

}  // namespace

int SignalChildren(int signal) {
  const pid_t self = ::getpid();
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return -1;
  if (!OwnProc(proc)) {
    ::close(proc);
    return -1;
  }
  int count = 0;
  // getdents64 rather than readdir: no allocation, as a forked child of a process with threads needs.
  alignas(8) char entries[4096];
  long n;
  while ((n = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
    for (long at = 0; at < n;) {
      struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(entries + at);
      at += e->length;
      if (e->name[0] < '1' || e->name[0] > '9') continue;
      const pid_t pid = pid_t(std::strtol(e->name, nullptr, 10));
      // A child cannot be reused for another process before its parent has reaped it, so the
      // signal reaches the process read.
      if (ParentOf(e->name) == self && ::kill(pid, signal) == 0) ++count;
    }
  }
  ::close(proc);
  return count;
}

void NameProcess(const char* name) {
  // The kernel keeps the first 15 bytes.
  ::prctl(PR_SET_NAME, name);
}

void NeverDumpCore() {
  const struct rlimit none { 0, 0 };
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0);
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
