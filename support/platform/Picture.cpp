// Pictures in memory.
#include "support/platform/Picture.h"

#include <stdexcept>

namespace fw {

Picture::Picture(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("picture size must be positive");
  // Width and height are multiplied as size_t, not int, and every pixel starts white; a 2 by 3
  // picture holds 6 white pixels.
  pixels_.assign(size_t(width) * size_t(height), Color{255, 255, 255});
}

Color Picture::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the picture");
  // Pixels are stored row by row, so (x, y) sits at y * width + x; in a picture 4 wide, (1, 2) is
  // index 9.
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Picture::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the picture");
  pixels_[size_t(y) * size_t(width_) + size_t(x)] = color;
}

}  // namespace fw
