#include "platform/win32/win32_images.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/win32/win32_error.h"

namespace platform::win32 {
namespace {

void check_size(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * image.height * image.channels) {
    throw std::invalid_argument("the image's size does not match its pixels");
  }
}

// A top-down DIB section of `bits_per_pixel` and its pixel memory.
UniqueBitmap dib_section(const Image& image, WORD bits_per_pixel, std::uint8_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits_per_pixel;
  info.bmiHeader.biCompression = BI_RGB;
  void* memory = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0));
  if (!bitmap || memory == nullptr) {
    throw std::runtime_error(win32_error_text("CreateDIBSection", GetLastError()));
  }
  *bits = static_cast<std::uint8_t*>(memory);
  return bitmap;
}

}  // namespace

UniqueIcon make_icon(const Image& image) {
  check_size(image);
  std::uint8_t* bits = nullptr;
  UniqueBitmap colour = dib_section(image, 32, &bits);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto rgba = image.at(x, y);
      std::uint8_t* pixel = bits + (static_cast<std::size_t>(y) * image.width + x) * 4;
      pixel[0] = rgba[2];
      pixel[1] = rgba[1];
      pixel[2] = rgba[0];
      pixel[3] = rgba[3];
    }
  }
  // Monochrome rows are padded to 16 bits.
  const std::size_t mask_row = ((static_cast<std::size_t>(image.width) + 15) / 16) * 2;
  const std::vector<std::uint8_t> zeros(mask_row * image.height, 0);
  UniqueBitmap mask(CreateBitmap(image.width, image.height, 1, 1, zeros.data()));
  if (!mask) throw std::runtime_error(win32_error_text("CreateBitmap", GetLastError()));
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = mask.get();
  parts.hbmColor = colour.get();
  UniqueIcon icon(CreateIconIndirect(&parts));  // copies both bitmaps
  if (!icon) throw std::runtime_error(win32_error_text("CreateIconIndirect", GetLastError()));
  return icon;
}

UniqueBitmap make_opaque_bitmap(const Image& image) {
  check_size(image);
  std::uint8_t* bits = nullptr;
  UniqueBitmap bitmap = dib_section(image, 24, &bits);
  // DIB rows are padded to 32 bits.
  const std::size_t row = ((static_cast<std::size_t>(image.width) * 3 + 3) / 4) * 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto rgba = image.at(x, y);
      std::uint8_t* pixel = bits + static_cast<std::size_t>(y) * row + x * 3;
      pixel[0] = rgba[2];
      pixel[1] = rgba[1];
      pixel[2] = rgba[0];
    }
  }
  return bitmap;
}

}  // namespace platform::win32
