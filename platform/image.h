// A picture handed to the desktop: a tray icon, a window's icon, a QR code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

struct Image {
  int width = 0;
  int height = 0;
  // 4 (RGBA, alpha not premultiplied) or 3 (RGB) bytes a pixel.
  int channels = 4;
  // Rows top to bottom, pixels left to right.
  std::vector<std::uint8_t> pixels;

  // The pixel at (x, y) as RGBA; an RGB image's alpha reads 255.
  std::array<std::uint8_t, 4> at(int x, int y) const {
    const auto* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    return {p[0], p[1], p[2], channels == 4 ? p[3] : std::uint8_t{255}};
  }
};

}  // namespace platform
