#include "platform/win32/win32_clock.h"

namespace platform::win32 {

double Win32Clock::now() { return 0; }
LocalTime Win32Clock::local_time(double) { return {}; }
std::unique_ptr<WaitableEvent> Win32Clock::create_event() { return nullptr; }

}  // namespace platform::win32
