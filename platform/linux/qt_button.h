// The width of a push button counted in average characters of its font.
#pragma once

#include <QPushButton>

namespace platform::linux_backend {

// Fixes `button`'s width to a text area of `chars` average characters (the
// text's own width when wider) with the style's frame and padding around it,
// and nothing more: the style's smallest button width for a text does not
// apply, so 9 characters stay narrower than 12 at every DPI.
void size_button(QPushButton& button, int chars);

}  // namespace platform::linux_backend
