#include "platform/linux/posix_locale.h"

#include <cstdlib>

#include "platform/utf16.h"

namespace platform::linux_backend {
namespace {

constexpr std::uint16_t kEnglishUs = 1033;           // 0x0409
constexpr std::uint16_t kPortugueseBrazil = 1046;    // 0x0416
constexpr std::uint16_t kPortuguesePortugal = 2070;  // 0x0816

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The language part of "ll_CC.codeset@modifier" is what precedes the first
// '_', '.' or '@'.
std::string_view language_of(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_.@"));
}

}  // namespace

std::uint16_t langid_from_posix_locale(std::optional<std::string_view> lc_all,
                                       std::optional<std::string_view> lc_messages,
                                       std::optional<std::string_view> lang) {
  std::string_view locale;
  for (const auto& candidate : {lc_all, lc_messages, lang}) {
    if (candidate && !candidate->empty()) {
      locale = *candidate;
      break;
    }
  }
  if (language_of(locale) != "pt") return kEnglishUs;
  const std::string_view rest = locale.substr(2);
  return rest.starts_with("_BR") ? kPortugueseBrazil : kPortuguesePortugal;
}

std::optional<std::uint16_t> PosixLocale::system_default_ui_language() {
  return user_default_ui_language();
}

std::optional<std::uint16_t> PosixLocale::user_default_ui_language() {
  return langid_from_posix_locale(variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG"));
}

bool PosixLocale::equal_ignoring_case(std::string_view a, std::string_view b) {
  return equal_ignoring_letter_case(a, b);
}

}  // namespace platform::linux_backend
