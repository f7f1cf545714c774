// The display language of a Linux user, as the Windows LANGID the tray's
// texts are chosen by, from the POSIX locale environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/locale.h"

namespace platform::linux_backend {

// The first set and non-empty of LC_ALL, LC_MESSAGES and LANG decides:
// "pt_BR..." is 1046 (Portuguese, Brazil), any other "pt" locale 2070
// (Portuguese, Portugal), anything else, "C", "POSIX" or none 1033 (English).
std::uint16_t langid_from_posix_locale(std::optional<std::string_view> lc_all,
                                       std::optional<std::string_view> lc_messages,
                                       std::optional<std::string_view> lang);

// Both languages from this process's environment, read at each call.
class PosixLocale final : public Locale {
 public:
  std::optional<std::uint16_t> system_default_ui_language() override;
  std::optional<std::uint16_t> user_default_ui_language() override;
  // equal_ignoring_letter_case (utf16.h).
  bool equal_ignoring_case(std::string_view a, std::string_view b) override;
};

}  // namespace platform::linux_backend
