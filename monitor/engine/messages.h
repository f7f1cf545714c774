// The texts shown to the children, in Portuguese and English, and the
// choice of language.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/database.h"
#include "platform/locale.h"

namespace engine {

// (name, value) pairs filled into a text's {name} placeholders, in order.
using MessageValues = std::vector<std::pair<std::string_view, std::string>>;

// The text of `key` in `lang`: Portuguese for any language but "en"; the
// Portuguese text when `lang` lacks the key; the key itself when neither has
// it. Each {name} of `values` is replaced wherever it occurs; other braces
// stay as they are.
std::string t(std::string_view key, std::string_view lang = "pt", const MessageValues& values = {});

// "pt" when the system's display language is Portuguese (any country),
// otherwise "en", also when the system cannot tell.
std::string os_default_lang(platform::Locale& locale);

// The language of this cycle's messages: the stored "language" setting as it
// stands, or os_default_lang() when there is none.
std::string settle_current_lang(common::Connection& db, platform::Locale& locale);

}  // namespace engine
