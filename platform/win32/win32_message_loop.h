// The message loop of a thread that owns windows.
#pragma once

#include <windows.h>

#include <stdexcept>

#include "platform/win32/win32_error.h"

namespace platform::win32 {

// Dispatches the calling thread's messages until WM_QUIT. Throws
// std::runtime_error when GetMessageW fails.
inline void run_message_loop() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return;
    if (got == -1) throw std::runtime_error(win32_error_text("GetMessageW", GetLastError()));
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace platform::win32
