// The tray's icon: a violet shield with a white disc, drawn anew at each use
// for the tray icon and the QR window.
#pragma once

#include <array>
#include <cstdint>

#include "platform/image.h"

namespace tray {

using Rgba = std::array<std::uint8_t, 4>;

using RgbaImage = platform::Image;

inline constexpr int kIconSide = 64;
inline constexpr Rgba kShieldViolet = {139, 92, 246, 255};
inline constexpr Rgba kDiscWhite = {255, 255, 255, 255};

// 64 x 64, transparent, then the shield polygon and the disc filled over it.
// Rounding: a pixel belongs to a shape when its centre (x + 0.5, y + 0.5)
// lies inside it (the disc drawn over the shield); a centre exactly on the
// shield's outline counts as inside on its left-hand edges and outside on
// its right-hand ones, and one exactly on the disc's outline counts as
// inside.
RgbaImage build_icon_image();

}  // namespace tray
