// The facilities that are one Win32 call each: power requests, display
// languages, the host name and the random source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/computer.h"
#include "platform/locale.h"
#include "platform/power.h"

namespace platform::win32 {

class Win32Power final : public Power {
 public:
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override;
  Status suspend() override;
};

class Win32Locale final : public Locale {
 public:
  std::optional<std::uint16_t> system_default_ui_language() override;
  std::optional<std::uint16_t> user_default_ui_language() override;
  bool equal_ignoring_case(std::string_view a, std::string_view b) override;
};

class Win32Computer final : public Computer {
 public:
  std::string host_name() override;
  Status fill_random(std::span<std::uint8_t> bytes) override;
  Status set_normal_priority_class() override;
  Status caller_is_administrator(bool* admin) override;
};

}  // namespace platform::win32
