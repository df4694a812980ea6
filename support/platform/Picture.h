// A picture in memory: 32 bits per pixel, row by row from the top.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace fw {

struct Color {
  uint8_t red = 0, green = 0, blue = 0;
  uint32_t Rgb() const { return (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue; }
  static Color FromRgb(uint32_t rgb) { return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)}; }
  bool operator==(const Color&) const = default;
};

class Picture {
 public:
  // Throws std::bad_alloc or std::invalid_argument when the picture cannot be made.
  Picture(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Color Pixel(int x, int y) const;
  void SetPixel(int x, int y, Color color);  // out of range: std::out_of_range

  // 1: white pixels are drawn transparent.
  int Transparent = 0;

  const std::vector<Color>& Pixels() const { return pixels_; }

 private:
  int width_, height_;
  std::vector<Color> pixels_;
};

using PicturePtr = std::shared_ptr<Picture>;

}  // namespace fw
