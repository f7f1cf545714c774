// The QR window's code: the panel's address as a QR symbol, drawn as a
// picture. Made anew at each use, on whichever thread asks; nothing is kept
// between calls, so every function here may run on several threads at once.
#pragma once

#include <string_view>
#include <vector>

#include "platform/image.h"

namespace tray {

struct QrMatrix {
  int version = 0;
  // Modules a side: 17 + 4 * version.
  int width = 0;
  // width * width modules, rows top to bottom; true is dark.
  std::vector<bool> modules;

  bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y) * width + x]; }
};

inline constexpr int kQrPixelsPerModule = 10;
inline constexpr int kQrQuietModules = 2;

// The whole text, byte for byte, in 8-bit mode at error-correction level M,
// in the smallest version that holds it. Throws std::runtime_error with the
// encoder's reason when no version holds it or the encoder fails.
QrMatrix qr_matrix(std::string_view text);

// The symbol at kQrPixelsPerModule pixels a module inside a quiet zone of
// kQrQuietModules on every side: black on white, RGB, (width + 4) * 10 a side.
platform::Image draw_qr(const QrMatrix& matrix);

// draw_qr of qr_matrix(text) scaled to size x size by nearest neighbour: the
// destination pixel d samples source pixel floor((d + 0.5) * source / size).
// Throws std::invalid_argument when size <= 0, and what qr_matrix throws.
platform::Image build_qr_image(std::string_view text, int size);

}  // namespace tray
