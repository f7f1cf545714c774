// The message loop of a thread that owns windows.
#pragma once

#include <windows.h>

#include "platform/status.h"
#include "platform/win32/win32_error.h"

namespace platform::win32 {

// Dispatches the calling thread's messages until WM_QUIT. Fails when
// GetMessageW does.
inline Status dispatch_messages_until_quit() {
  MSG message;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return Status::ok();
    if (got == -1) return last_error_failure("GetMessageW");
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace platform::win32
