// The allocator's behaviour for one short run of the tool.
#pragma once

namespace tarvzip {

// Keeps memory that was freed for the rest of the run instead of handing it back to the system:
// every entry of an archive allocates and frees the same compression state, and giving those pages
// back and faulting them in again costs more than the work itself.
void KeepHeapForTheRun();

}  // namespace tarvzip
