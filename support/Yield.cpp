// The support library's background-task yield: every loop of the library passes it, a long byte loop
// once per chunk of its work.
#include "support/SupportInternal.h"
#include "support/platform/Runtime.h"

namespace support_internal {

void Yield() {
  fw::BackgroundYield();
}

void ChunkYield::Step(size_t units) {
  pending_ += units;
  if (pending_ >= kChunk) {
    pending_ = 0;
    Yield();
  }
}

}  // namespace support_internal
