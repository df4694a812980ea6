// glibc's allocator: no trimming of the heap and no separate mappings for the compression state.
#include <malloc.h>

#include "tools/ditto/Heap.h"

namespace tarvzip {

void KeepHeapForTheRun() {
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace tarvzip
