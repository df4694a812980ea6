// The host seam: everything the framework layer asks of the host system beyond POSIX. A port reads
// this header and writes a sibling of every file named for the host (Name_linux.cpp here and in wx/;
// CMake builds only the host's own, see HostSources.cmake: Name_macos.cpp or Name_macos.mm on macOS,
// whose Objective-C++ the top level enables there alone), in this order:
//   1. the functions below (Host_linux.cpp, HostFiles_linux.cpp, FileTree_linux.cpp,
//      Disc_linux.cpp with Disc_linux.h, AppleEvent_linux.cpp, CloseRequests_linux.cpp);
//   2. the bodies of the classes that work on the file system through the host's own calls:
//      HeldFolder (HeldFolder.h: a folder held open, every operation relative to it; its body is
//      the second half of FileTree_linux.cpp, its MergeIn in TreeMerge_linux.cpp, the new items an
//      expansion places in HeldFiles_linux.cpp), FolderClaim
//      (FolderClaim.h: an exclusive claim on a private folder; FolderClaim_linux.cpp), and
//      FolderItem's SwapWith and RenameToNew (FolderItem.h: the one-step exchange, the rename that
//      never replaces; FolderItem_linux.cpp) and MergeInto (the merge of a folder into another;
//      TreeMerge_linux.cpp); their renames and exchanges ask InjectedRenameFault (RenameFaults.h)
//      first, so that the tests' faults reach every host. The exchange and the rename that never
//      replaces are one system call that these files share through Rename_linux.h;
//   3. the wx backend's toolkit and host calls, in wx/WxHost.h (wx/WxHost_gtk.cpp,
//      wx/WxClipboard_linux.cpp).
// Loading libcurl and the wx module at run time (SharedLibrary.h) is the same on every POSIX host;
// only libcurl's file name is the host's.
//
// Most of those files are plain POSIX (the *at calls on open folders, fstat, flock, sigaction); a
// port starts from a copy and changes only what is Linux's own:
//   Host_linux.cpp         all of it: /proc/self/exe, /proc/meminfo, pipe2, xdg-open, the name
//                          libcurl.so.4, the parent-death signal, the child subreaper and the walk
//                          of /proc for a guard's children, the process's name, the dumpable flag;
//                          the system version and the display are the environment's.
//   HostFiles_linux.cpp    all of it: copy_file_range, and the Linux signatures of getxattr,
//                          setxattr and removexattr with a "user." attribute.
//   FileTree_linux.cpp     O_PATH in OpenParent, OpenFolderAt (its fallback on EACCES) and
//                          LiesWithin; "/proc/self/fd/N/name" in HeldFolder::Visible. The rest
//                          (RemoveTree, CopyTree and every other HeldFolder body) is POSIX.
//   TreeMerge_linux.cpp    in HeldFolder::MergeIn, the RenameAt calls with RENAME_NOREPLACE and
//                          RENAME_EXCHANGE and their RenameFlagUnsupported fallbacks; the walk, the
//                          plain renameat and unlinkat, and FolderItem::MergeInto are POSIX.
//   FolderItem_linux.cpp   SwapWith (RENAME_EXCHANGE) and the first attempt of RenameToNew
//                          (RENAME_NOREPLACE); its fallback (lstat, then rename) is POSIX.
//   Rename_linux.h         all of it: renameat2 through syscall() and the flags of <linux/fs.h>; a
//                          port gives RenameAt and RenameFlagUnsupported its own system's calls
//                          (an exchange and an exclusive rename of two entries of open folders).
//   HeldFiles_linux.cpp    none: openat with O_EXCL and O_NOFOLLOW, mkdirat, symlinkat, renameat,
//                          fchmod, futimens and utimensat.
//   FolderClaim_linux.cpp  none: mkdir, open with O_NOFOLLOW, fstat, fchmod, flock and lstat.
//   CloseRequests_linux.cpp none: sigaction.
//   Disc_linux.cpp         all of it: /proc/self/mountinfo, sysfs and util-linux eject.
//   Disc_linux.h           all of it: the mount table's and sysfs's readings, which the disc tests
//                          call with their own texts and folders.
//   AppleEvent_linux.cpp   all of it: a D-Bus call standing in for the Apple event.
//
// Beyond these files a port meets, in the build:
//   - wx/CMakeLists.txt exports the framework's symbols from every program that may load the wx
//     module with GNU ld's and lld's --export-dynamic-symbol; Apple's linker has no such option
//     (its programs export their symbols unless told otherwise): a port links the module with
//     -undefined dynamic_lookup instead, so that it binds them as it is loaded. The toolkit's own sources are
//     picked by wx's definitions (gtk; cocoa for WxHost_cocoa.mm).
//   - CMakeLists.txt here requires GIO (gio-2.0) on every host, for AppleEvent_linux.cpp alone.
//   - tools/ditto builds Heap_linux.cpp (glibc's mallopt) on every host, by name, into the zip
//     library that ditto and the bundle tool share.
// and in the tests:
//   - tests/platform/disc_test.cpp is Linux's alone (it includes Disc_linux.h and reads mountinfo
//     texts); tests/platform/process_test.cpp reads the kernel's core_pattern; tests/platform/http_test.cpp
//     and tests/engine/process_download_test.cpp read /proc, and tests/common/testkit.cpp walks /proc for the
//     run's strays.
//   - tests/platform/process_test.cpp runs helpers where /proc is an empty folder, in a mount
//     namespace of their own (unshare, as root).
//   - tests/common/testkit.cpp, tests/common/children.h and tests/help/HelpFixture.h make the test a
//     subreaper with prctl (PR_SET_CHILD_SUBREAPER), so that a run's orphans are theirs to reap;
//     children.h signals a child through a pidfd (pidfd_open, waitid's P_PIDFD).
//   - tests/installer/process_window_module_test.cpp reads glibc's loader account (LD_DEBUG=files)
//     to see which libraries a run mapped, and starts a program from a folder deeper than
//     /proc/self/exe can name.
//   - tests/wx runs its cases again through /proc/self/exe (at other fonts and scales).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace fw {
class AppleEvent;
namespace host {

// ---------------------------------------------------------------- the running program
// The file of the running executable, as the system knows it; empty when it cannot tell.
std::string RunningExecutable();
// The machine's physical memory in megabytes; false when the system does not say.
bool PhysicalMemoryMegabytes(int64_t& megabytes);
// A pipe whose two ends are closed in every program started later (so a child never holds the
// writing end open and keeps the reader waiting).
bool OpenPipe(int fds[2]);
// Child processes. A helper the installer starts (an expansion, a shell command, a tool) runs under
// a guard, a small process of its own between the installer and the program (Process.cpp). The
// installer's end, however it comes (kill -9 included), reaches the guard, which ends everything
// below it; the guard's end, however it comes, reaches the program. A program opened for the user
// outlives both. A guard is two processes, an outer one watching the installer and an inner one
// watching the outer one, the program's parent: a guard process killed with SIGKILL ends nothing
// itself, and the other one ends everything below it. Only when the installer and both guard
// processes are killed at once does what the program started (its children, and the orphans the
// guards had adopted) go to the next subreaper above, or to init, and run on until it ends by itself.
//
// Called in a child between fork and exec, where only calls safe after a fork may be made: from now
// on the end of `parent` (this child's parent) sends the child `signal`; false when the parent has
// ended already. The guard asks for a hang-up at the installer's end, the program for SIGKILL at
// the guard's. Linux has the parent-death signal (prctl), whose parent is the forking thread, so a
// helper is started only from the thread that lives as long as the process (the main thread); it
// covers the process that asked for it alone (never its children), and the kernel drops it when
// that process changes its user or group IDs or executes a set-user-ID or set-group-ID program or
// one with file capabilities, which then is ended by the outer guard as any orphan. A host without
// one watches the parent in the guard (kqueue's NOTE_EXIT on macOS); there a program outlives its
// inner guard killed with SIGKILL, and the outer one ends it.
bool EndWithParent(pid_t parent, int signal);
// The guard over a helper ends everything the helper started, wherever it went: into a process
// group or a session of its own, or away from a parent that ended. Called in the guard after fork:
// from now on every orphaned descendant of this process becomes its child (Linux: a child
// subreaper, prctl). A host without such a call must still find every descendant when the guard
// ends them (on macOS, the process list with each process's parent, read again after every kill
// until none is left), or Spawn cannot keep its promise there. False when the host refuses.
bool AdoptOrphans();
// Sends `signal` to every child of this process (one that has ended and is not reaped yet
// included); answers how many there were, -1 when the host cannot tell (Linux: no /proc of this
// process's own, which the guard then does without; see Process.cpp). Safe after fork in a process
// with threads: it allocates nothing (Linux reads /proc).
int SignalChildren(int signal);
// This process goes by `name` (at most 15 bytes) in the system's process lists, and a kill by name
// matches that name, whatever program it is a copy of; its command line stays as it was. Safe
// after fork.
void NameProcess(const char* name);
// This process never writes a core file, whatever signal ends it: a guard is a copy of the
// installer's memory, which may hold what the user typed.
void NeverDumpCore();
// The desktop's program that opens a document or a folder with the user's chosen application,
// given the path as its one argument; empty when the host has none.
std::string DesktopOpener();
// The file name of libcurl's run-time library, as the dynamic loader finds it on this host.
std::string CurlLibraryFile();

// ---------------------------------------------------------------- the system
// The system's version in macOS's numbering (11 and 4 for macOS 11.4), which the minimum-system
// checks compare; false when the host cannot tell, and the checks then count it as 0.0 and refuse
// every minimum of version 11. A port to macOS must answer the running system's version here. A
// host that is not macOS has none: on Linux only the stand-in names one (TARVSTUB_GESTALT's sys1
// and sys2, which Gestalt reads before asking the host, on every host).
bool SystemVersion(int64_t& major, int64_t& minor);
// There is a display to show real windows on: with one the application opens the wx backend
// (unless TARVSTUB_UI names a backend), without one it runs headless. On Linux an X11 or Wayland
// display named in the environment (DISPLAY, WAYLAND_DISPLAY); on macOS, a login session's window
// server.
bool DisplayPresent();

// ---------------------------------------------------------------- files
// Copies up to count bytes from one open file to another at their positions, inside the system;
// answers the bytes copied (0 at the source's end), or -1 with errno set.
int64_t CopyFileRange(int fromFd, int toFd, int64_t count);
// True for an errno of CopyFileRange that means only that the host cannot copy between these two
// files (the bytes must then pass through memory).
bool CopyFileRangeUnsupported(int error);

// The Finder's invisible flag, kept as a user attribute where the file system has them.
bool HasInvisibleFlag(const std::string& path);
// Where the file system keeps no user attributes, the item simply stays visible.
void SetInvisibleFlag(const std::string& path, bool invisible);

// Each answers 0 or the first error (an errno value).
// Removes an item with everything in it; links are removed, never followed. perItem runs once for
// every entry reached.
int RemoveTree(const std::string& path, const std::function<void()>& perItem);
// Copies an item, a folder with its whole tree, onto a path where nothing is; links stay links.
int CopyTree(const std::string& from, const std::string& to);
// Gives everyone read, write and search (ugo+rwx) on the entry `name` of the open folder `dirFd`
// (AT_FDCWD: a path), the entry itself: a link there is never followed (ELOOP).
int OpenToEveryoneAt(int dirFd, const std::string& name);

// ---------------------------------------------------------------- discs
// The removable disc (a CD or DVD, a memory stick) that holds an absolute path: the device to
// eject; empty when the path lies on a fixed volume or its volume cannot be told.
std::string RemovableDiscDevice(const std::string& path);
// Ejects that device with the host's own tool, the device passed as data; answers the tool's exit
// status, -1 when it could not run.
int EjectDevice(const std::string& device);

// ---------------------------------------------------------------- Apple events
// Delivers an Apple event on this host and waits up to timeoutSeconds for the answer; false with a
// reason in `failure` when it could not be delivered or was not answered.
bool SendAppleEvent(const AppleEvent& event, int timeoutSeconds, std::string& failure);

// ---------------------------------------------------------------- close requests
// The system's request that the application end (a termination or hang-up signal, an interrupt from
// the terminal) becomes a quit request like the Quit menu item's.
void WatchCloseRequests();
// Such a request has come since the watch began.
bool CloseRequested();

}  // namespace host
}  // namespace fw
