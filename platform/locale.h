// The Windows display languages, as LANGID values, and the comparison of
// names ignoring case the way Windows compares file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

class Locale {
 public:
  virtual ~Locale() = default;
  // GetSystemDefaultUILanguage. nullopt when the call fails.
  virtual std::optional<std::uint16_t> system_default_ui_language() = 0;
  // GetUserDefaultUILanguage, for the calling process's user. nullopt when
  // the call fails.
  virtual std::optional<std::uint16_t> user_default_ui_language() = 0;
  // CompareStringOrdinal with bIgnoreCase TRUE over the UTF-16 forms of two
  // UTF-8 texts: equal when each unit of one is the other's once both are
  // upper-cased by the system's table ("ação.exe" equals "AÇÃO.EXE").
  virtual bool equal_ignoring_case(std::string_view a, std::string_view b) = 0;
};

}  // namespace platform
