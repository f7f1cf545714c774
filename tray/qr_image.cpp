#include "tray/qr_image.h"

#include <qrencode.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tray {

namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeFree>;

constexpr std::uint8_t kWhite = 255;
constexpr std::uint8_t kBlack = 0;

}  // namespace

QrMatrix qr_matrix(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::runtime_error("QRcode_encodeData: " + std::generic_category().message(ERANGE));
  }
  errno = 0;
  // Version 0 lets the encoder pick the smallest version that holds the text.
  QrCodePtr code(QRcode_encodeData(static_cast<int>(text.size()),
                                   reinterpret_cast<const unsigned char*>(text.data()), 0,
                                   QR_ECLEVEL_M));
  if (!code) {
    const int error = errno;
    throw std::runtime_error("QRcode_encodeData: " +
                             (error != 0 ? std::generic_category().message(error)
                                         : std::string("the text could not be encoded")));
  }
  QrMatrix matrix;
  matrix.version = code->version;
  matrix.width = code->width;
  const std::size_t count = static_cast<std::size_t>(code->width) * code->width;
  matrix.modules.resize(count);
  // Bit 0 of each module's byte is its colour; the other bits describe its role.
  for (std::size_t i = 0; i < count; ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
  return matrix;
}

platform::Image draw_qr(const QrMatrix& matrix) {
  const int side = (matrix.width + 2 * kQrQuietModules) * kQrPixelsPerModule;
  platform::Image image;
  image.width = side;
  image.height = side;
  image.channels = 3;
  image.pixels.assign(static_cast<std::size_t>(side) * side * 3, kWhite);
  for (int y = 0; y < side; ++y) {
    const int my = y / kQrPixelsPerModule - kQrQuietModules;
    if (my < 0 || my >= matrix.width) continue;
    for (int x = 0; x < side; ++x) {
      const int mx = x / kQrPixelsPerModule - kQrQuietModules;
      if (mx < 0 || mx >= matrix.width || !matrix.dark(mx, my)) continue;
      auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * side + x) * 3;
      p[0] = p[1] = p[2] = kBlack;
    }
  }
  return image;
}

platform::Image build_qr_image(std::string_view text, int size) {
  if (size <= 0) throw std::invalid_argument("build_qr_image: size must be positive");
  const platform::Image source = draw_qr(qr_matrix(text));
  // floor((d + 0.5) * source / size) in whole numbers: (2d + 1) * source / (2 size).
  const auto sample = [&](int d) {
    return static_cast<int>((2 * static_cast<std::int64_t>(d) + 1) * source.width /
                            (2 * static_cast<std::int64_t>(size)));
  };
  std::vector<int> from(static_cast<std::size_t>(size));
  for (int d = 0; d < size; ++d) from[static_cast<std::size_t>(d)] = sample(d);

  platform::Image image;
  image.width = size;
  image.height = size;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(size) * size * 3);
  auto* out = image.pixels.data();
  for (int y = 0; y < size; ++y) {
    const auto* row =
        source.pixels.data() +
        static_cast<std::size_t>(from[static_cast<std::size_t>(y)]) * source.width * 3;
    for (int x = 0; x < size; ++x) {
      const auto* p = row + static_cast<std::size_t>(from[static_cast<std::size_t>(x)]) * 3;
      *out++ = p[0];
      *out++ = p[1];
      *out++ = p[2];
    }
  }
  return image;
}

}  // namespace tray
