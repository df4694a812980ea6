#pragma once

namespace Security {
// Makes the installer the frontmost process.
void MyProcessToTop();
}  // namespace Security
