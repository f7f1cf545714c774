#include "platform/win32/win32_small_facilities.h"

namespace platform::win32 {

std::uint32_t Win32Power::set_thread_execution_state(std::uint32_t) { return 0; }
std::optional<std::uint16_t> Win32Locale::system_default_ui_language() { return std::nullopt; }
std::optional<std::uint16_t> Win32Locale::user_default_ui_language() { return std::nullopt; }
std::string Win32Computer::host_name() { return {}; }
Status Win32Computer::fill_random(std::span<std::uint8_t>) {
  return Status::failure("not written yet");
}

}  // namespace platform::win32
