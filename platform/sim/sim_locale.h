// The simulated PC's display languages and its comparison of names. Injected
// failures: SimOp::kSystemDefaultUiLanguage, kUserDefaultUiLanguage; a
// language the machine holds as absent fails too.
#pragma once

#include "platform/locale.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimLocale final : public Locale {
 public:
  explicit SimLocale(SimState& state) : state_(state) {}

  std::optional<std::uint16_t> system_default_ui_language() override;
  std::optional<std::uint16_t> user_default_ui_language() override;
  // equal_ignoring_letter_case (utf16.h).
  bool equal_ignoring_case(std::string_view a, std::string_view b) override;

 private:
  SimState& state_;
};

}  // namespace platform::sim
