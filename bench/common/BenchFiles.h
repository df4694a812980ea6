// Payload-sized files for the benchmarks: written from a fast generator and compared in blocks, so
// that neither step needs the file in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Incompressible bytes (xorshift), mib MiB of them; another seed gives another file.
inline void WriteRandom(const std::string& path, size_t mib, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk(1 << 20, '\0');
  uint64_t x = seed;
  for (size_t m = 0; m < mib; ++m) {
    for (char& c : chunk) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = char(x);
    }
    out.write(chunk.data(), std::streamsize(chunk.size()));
  }
}

inline bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), size_t(fa.gcount())) != 0)
      return false;
  }
  return fa.eof() && fb.eof();
}

}  // namespace bench
