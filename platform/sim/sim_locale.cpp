#include "platform/sim/sim_locale.h"

namespace platform::sim {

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
