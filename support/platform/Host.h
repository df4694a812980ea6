// What the framework layer asks of the host system beyond POSIX. Each host gives these in files
// named for it (Host_linux.cpp, HostFiles_linux.cpp); a port adds its own siblings.
#pragma once

#include <cstdint>
#include <string>

namespace fw::host {

// The file of the running executable, as the system knows it; empty when it cannot tell.
std::string RunningExecutable();
// The machine's physical memory in megabytes; false when the system does not say.
bool PhysicalMemoryMegabytes(int64_t& megabytes);
// A pipe whose two ends are closed in every program started later (so a child never holds the
// writing end open and keeps the reader waiting).
bool OpenPipe(int fds[2]);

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

// The removable disc (a CD or DVD, a memory stick) that holds an absolute path: the device to
// eject; empty when the path lies on a fixed volume or its volume cannot be told.
std::string RemovableDiscDevice(const std::string& path);
// Ejects that device with the host's own tool, the device passed as data; answers the tool's exit
// status, -1 when it could not run.
int EjectDevice(const std::string& device);

// The desktop's program that opens a document or a folder with the user's chosen application,
// given the path as its one argument; empty when the host has none.
std::string DesktopOpener();

}  // namespace fw::host
