// The Windows display languages, as LANGID values.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class Locale {
 public:
  virtual ~Locale() = default;
  // GetSystemDefaultUILanguage. nullopt when the call fails.
  virtual std::optional<std::uint16_t> system_default_ui_language() = 0;
  // GetUserDefaultUILanguage, for the calling process's user. nullopt when
  // the call fails.
  virtual std::optional<std::uint16_t> user_default_ui_language() = 0;
};

}  // namespace platform
