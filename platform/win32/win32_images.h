// Pictures of platform::Image as the GDI objects that windows and
// notification icons show. Each call owns what it makes and throws
// std::runtime_error with the failing call's text.
#pragma once

#include <windows.h>

#include "platform/image.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {

// An icon of the image's size: a 32-bit top-down colour bitmap carrying the
// image's alpha (not premultiplied), with an all-zero mask.
UniqueIcon make_icon(const Image& image);

// A 24-bit top-down DIB section of the image without its alpha. Having no
// alpha, a static control shows this very bitmap rather than a copy of it.
UniqueBitmap make_opaque_bitmap(const Image& image);

}  // namespace platform::win32
