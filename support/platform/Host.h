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

// The Finder's invisible flag, kept as a user attribute where the file system has them.
bool HasInvisibleFlag(const std::string& path);
// Where the file system keeps no user attributes, the item simply stays visible.
void SetInvisibleFlag(const std::string& path, bool invisible);

// The desktop's program that opens a document or a folder with the user's chosen application,
// given the path as its one argument; empty when the host has none.
std::string DesktopOpener();

}  // namespace fw::host
