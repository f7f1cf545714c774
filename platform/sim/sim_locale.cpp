#include "platform/sim/sim_locale.h"

#include "platform/utf16.h"

namespace platform::sim {

bool SimLocale::equal_ignoring_case(std::string_view a, std::string_view b) {
  return equal_ignoring_letter_case(a, b);
}

std::optional<std::uint16_t> SimLocale::system_default_ui_language() {
  return state_.run([](SimMachine& m) -> std::optional<std::uint16_t> {
    if (m.take_failure(SimOp::kSystemDefaultUiLanguage)) return std::nullopt;
    return m.system_ui_language;
  });
}

std::optional<std::uint16_t> SimLocale::user_default_ui_language() {
  return state_.run([](SimMachine& m) -> std::optional<std::uint16_t> {
    if (m.take_failure(SimOp::kUserDefaultUiLanguage)) return std::nullopt;
    return m.user_ui_language;
  });
}

}  // namespace platform::sim
