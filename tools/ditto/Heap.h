// The allocator's behaviour for one short run of a tool that writes archives (ditto, the bundle tool).
#pragma once

namespace tarvzip {

// Keeps memory that was freed for the rest of the run instead of handing it back to the system:
// every entry of an archive allocates and frees the same compression state (about 260 KiB of zlib's),
// and giving those pages back and faulting them in again costs more than the work itself. Call once,
// first thing in main: it sets the whole process's allocator.
void KeepHeapForTheRun();

}  // namespace tarvzip
