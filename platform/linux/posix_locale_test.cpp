#include "platform/linux/posix_locale.h"

#include <gtest/gtest.h>

namespace platform::linux_backend {
namespace {

TEST(PosixLocale, TheFirstSetVariableGivesTheLanguage) {
  using V = std::optional<std::string_view>;
  struct Case {
    V lc_all, lc_messages, lang;
    std::uint16_t langid;
  };
  const Case cases[] = {
      {{}, {}, {}, 1033},
      {{}, {}, "C", 1033},
      {{}, {}, "POSIX", 1033},
      {{}, {}, "C.UTF-8", 1033},
      {{}, {}, "pt_BR.UTF-8", 1046},
      {{}, {}, "pt_BR", 1046},
      {{}, {}, "pt_PT.UTF-8", 2070},
      {{}, {}, "pt", 2070},
      {{}, {}, "pt.UTF-8@euro", 2070},
      {{}, {}, "es_ES.UTF-8", 1033},
      {{}, {}, "ptx_XX", 1033},
      {{}, {}, "en_BR.UTF-8", 1033},
      // LC_ALL wins over LC_MESSAGES, which wins over LANG; empty ones are unset.
      {"pt_BR.UTF-8", "en_US.UTF-8", "pt_PT.UTF-8", 1046},
      {"", "pt_PT.UTF-8", "pt_BR.UTF-8", 2070},
      {"C", "pt_PT.UTF-8", "pt_BR.UTF-8", 1033},
      {{}, "", "pt_BR.UTF-8", 1046},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all.value_or("-")) + " " +
                 std::string(c.lc_messages.value_or("-")) + " " +
                 std::string(c.lang.value_or("-")));
    EXPECT_EQ(langid_from_posix_locale(c.lc_all, c.lc_messages, c.lang), c.langid);
  }
}

}  // namespace
}  // namespace platform::linux_backend
