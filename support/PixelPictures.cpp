// Pixel strings: six hexadecimal digits a pixel (red, green, blue), with runs written as c[n].
#include <climits>
#include <stdexcept>

#include "support/GlobalsZu.h"
#include "support/SupportInternal.h"
#include "support/ViewConst.h"

namespace ViewConst {

namespace {

// The count of a run: leading blanks, an optional sign and digits; anything after them (a
// fraction, say) is ignored. Counts beyond any possible picture are capped, which the length
// bound then refuses.
int64_t RunCount(const std::string& s, size_t begin, size_t end) {
  size_t i = begin;
  while (i < end && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t n = 0;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (s[i] - '0'), INT64_MAX / 16);
  return negative ? -n : n;
}

// Walks the runs of s, calling literal(begin, length) for text that stands for itself and
// run(character, count) for each run, in order. Malformed notation (no character before a "[", a
// "[" without its "]") cannot be expanded.
template <class Literal, class Run>
void WalkRuns(const std::string& s, size_t firstOpen, Literal literal, Run run) {
  size_t p = firstOpen;
  if (p == 0) throw std::invalid_argument("pixel string: run without a character");
  literal(0, p - 1);
  while (p != std::string::npos) {
    size_t q = s.find(']', p);
    if (q == std::string::npos) throw std::invalid_argument("pixel string: run without its closing bracket");
    run(s[p - 1], RunCount(s, p + 1, q));
    size_t next = s.find('[', q);
    if (next == std::string::npos) {
      literal(q + 1, s.size() - q - 1);
    } else {
      if (next - 1 <= q) throw std::invalid_argument("pixel string: run without a character");
      literal(q + 1, next - 1 - (q + 1));
    }
    p = next;
  }
}

}  // namespace

void PixelStringExpand(std::string& s) {
  size_t first = s.find('[');
  if (first == std::string::npos) return;

  // Measure first, so that the result is allocated once at its size and an expansion beyond the
  // bound is refused before anything is allocated.
  uint64_t total = 0;
  auto grow = [&total](uint64_t n) {
    total += n;
    if (total > uint64_t(kPixelStringMaxLength)) throw std::length_error("pixel string: expansion too long");
  };
  WalkRuns(
      s, first, [&](size_t, size_t length) { grow(length); },
      [&](char, int64_t n) {
        if (n > 0) grow(uint64_t(n));
      });

  std::string out;
  out.reserve(size_t(total));
  support_internal::ChunkYield yield;
  WalkRuns(
      s, first, [&](size_t begin, size_t length) { out.append(s, begin, length); },
      [&](char c, int64_t n) {
        if (n > 0) out.append(size_t(n), c);
        yield.Step(n > 0 ? size_t(n) : 1);
      });
  s = std::move(out);
}

fw::PicturePtr PixelStringToPicture(int64_t width, int64_t height, const std::string& pixels) {
  if (pixels.empty()) return nullptr;
  try {
    std::string expanded = pixels;
    PixelStringExpand(expanded);
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX || width * height > INT64_MAX / 6)
      throw std::invalid_argument("pixel string: picture size out of range");
    // Too short a text has no colour for every pixel: refused rather than read past its end.
    if (uint64_t(expanded.size()) < uint64_t(width * height * 6))
      throw std::out_of_range("pixel string: shorter than the picture");

    auto picture = std::make_shared<fw::Picture>(int(width), int(height));
    auto byteAt = [&expanded](size_t at) {
      using support_internal::HexDigitValue;
      return uint8_t(HexDigitValue(static_cast<unsigned char>(expanded[at])) * 16 +
                     HexDigitValue(static_cast<unsigned char>(expanded[at + 1])));
    };
    for (int y = 0; y < int(height); ++y) {
      for (int x = 0; x < int(width); ++x) {
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 6;
        picture->SetPixel(x, y, fw::Color{byteAt(i), byteAt(i + 2), byteAt(i + 4)});
      }
      support_internal::Yield();
    }
    return picture;
  } catch (const std::exception&) {
    GlobalsZu::gConflictType = 39;
    PoseConflictDialog();
    return nullptr;
  }
}

}  // namespace ViewConst
