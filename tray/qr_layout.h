// The QR window's layout numbers, from the screen's pixels per inch, for
// whichever toolkit draws the window.
#pragma once

#include <string>
#include <string_view>

#include "platform/tray_desktop.h"

namespace tray {

// max(1.0, dpi / 96).
double layout_scale(double dpi);
// n x scale with the fraction cut off.
int px(double scale, int n);

using QrLayout = platform::QrWindowLayout;

QrLayout qr_layout(double dpi);

using platform::WindowPosition;

// The top-left corner that presents a window of the requested size: centred
// across, a third of the free height down. x may be negative on a screen
// narrower than the window; y never is.
WindowPosition centre_window(int screen_width, int screen_height, int window_width,
                             int window_height);

// The address as the window's link shows it: every "https://" of `url`
// removed (what the removals join is not searched again).
std::string shown_address(std::string_view url);

}  // namespace tray
