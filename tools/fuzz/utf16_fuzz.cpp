// Arbitrary bytes as text from the panel or the PC: the UTF-16 count always
// matches the conversion, the conversion is well-formed UTF-16, valid UTF-8
// comes back unchanged and nothing else does; trimming gives the part of its
// text that a plain forward reading finds, and trims to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/testing/utf8_encoder.h"
#include "common/text.h"
#include "platform/utf16.h"

namespace {

void require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

// UTF-8 validity decided by value (shortest form, no surrogate, at most
// U+10FFFF), apart from the byte ranges the converter checks.
bool is_valid_utf8(std::string_view text) {
  constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

using common::testing::append_utf8;

// `text` back in UTF-8; aborts on an unpaired surrogate.
std::string to_utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    require(unit < 0xDC00 || unit > 0xDFFF, "no low surrogate without a high one");
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(unit, out);
      continue;
    }
    require(i + 1 < text.size(), "a high surrogate is followed by a low one");
    const std::uint32_t low = text[++i];
    require(low >= 0xDC00 && low <= 0xDFFF, "a high surrogate is followed by a low one");
    append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
  }
  return out;
}

bool is_white_space(char32_t c) {
  static constexpr char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                             0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                             0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                             0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t w : kWhiteSpace) {
    if (c == w) return true;
  }
  return false;
}

// Trimming read forwards only: from the first character that is not white
// space to the end of the last one.
std::string_view trim_forwards(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const platform::Utf8Char c = platform::decode_utf8(text, pos);
    if (!c.well_formed || !is_white_space(c.code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + c.length;
    }
    pos += c.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::u16string converted = platform::utf8_to_utf16(text);
  require(platform::utf16_length(text) == converted.size(),
          "utf16_length is the converted text's length");
  require(converted.size() <= size, "no more UTF-16 units than UTF-8 bytes");
  const std::string back = to_utf8(converted);
  require((back == text) == is_valid_utf8(text), "exactly valid UTF-8 comes back unchanged");
  require(platform::utf8_to_utf16(back) == converted, "the converted text converts to itself");

  const std::string_view trimmed = common::trim(text);
  require(trimmed.empty() || (trimmed.data() >= text.data() &&
                              trimmed.data() + trimmed.size() <= text.data() + text.size()),
          "trim gives a part of its text");
  require(common::trim(trimmed) == trimmed, "trimmed text trims to itself");
  const std::string_view forwards = trim_forwards(text);
  require(
      trimmed.size() == forwards.size() && (trimmed.empty() || trimmed.data() == forwards.data()),
      "trim agrees with a reading from the front only");
  return 0;
}
