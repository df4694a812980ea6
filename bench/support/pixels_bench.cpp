// Decoding the designed window backdrop (396 x 238 pixels) from its pixel string.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "support/ViewConst.h"

namespace {

// A backdrop as the generator writes it: runs where one digit repeats (white and black bands)
// and stretches of gradient where none does.
std::string Backdrop(int width, int height) {
  std::string s;
  char hex[8];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if ((x / 50 + y / 20) % 2 == 0) {
        int n = std::min(50 - x % 50, width - x);
        s += (y / 20) % 2 ? 'F' : '0';
        s += '[';
        s += std::to_string(6 * n);
        s += ']';
        x += n;
      } else {
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", x % 256, y % 256, (x + y) % 256);
        s += hex;
        ++x;
      }
    }
  }
  return s;
}

void BM_PixelStringToPicture(benchmark::State& state) {
  const std::string pixels = Backdrop(396, 238);
  std::string check = pixels;
  ViewConst::PixelStringExpand(check);
  if (check.size() != size_t(6 * 396 * 238)) {
    state.SkipWithError("backdrop string has the wrong length");
    return;
  }
  for (auto _ : state) {
    auto picture = ViewConst::PixelStringToPicture(396, 238, pixels);
    benchmark::DoNotOptimize(picture);
  }
  state.counters["pixels/s"] = benchmark::Counter(double(396 * 238), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PixelStringToPicture)->Unit(benchmark::kMillisecond);

void BM_PixelStringExpand(benchmark::State& state) {
  const std::string pixels = Backdrop(396, 238);
  for (auto _ : state) {
    std::string s = pixels;
    ViewConst::PixelStringExpand(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PixelStringExpand)->Unit(benchmark::kMicrosecond);

}  // namespace
