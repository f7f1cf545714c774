#include "platform/utf16.h"

#include <algorithm>

namespace platform {
namespace {

// Hands each UTF-16 code unit of `text` to `unit`, in order: the single path
// behind both the conversion and the count.
template <typename UnitSink>
void for_each_utf16_unit(std::string_view text, UnitSink&& unit) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8(text, pos);
    pos += c.length;
    if (c.code_point < 0x10000) {
      unit(static_cast<char16_t>(c.code_point));
    } else {
      const char32_t offset = c.code_point - 0x10000;
      unit(static_cast<char16_t>(0xD800 + (offset >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
}

char16_t upper(char16_t c) {
  const auto in = [c](char16_t first, char16_t last) { return c >= first && c <= last; };
  if (in(u'a', u'z') || (in(0xE0, 0xFE) && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs a capital with the small letter after it, from
  // 0x100 to 0x137 and 0x14A to 0x177 on even capitals, elsewhere on odd ones.
  if ((in(0x100, 0x137) || in(0x14A, 0x177)) && c % 2 == 1) return c - 1;
  if ((in(0x139, 0x148) || in(0x179, 0x17E)) && c % 2 == 0) return c - 1;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  // Greek vowels with tonos.
  if (c == 0x3AC) return 0x386;
  if (in(0x3AD, 0x3AF)) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (in(0x3CD, 0x3CE)) return c - 0x3F;
  if (in(0x3B1, 0x3CB) || in(0x430, 0x44F)) return c - 0x20;
  if (in(0x450, 0x45F)) return c - 0x50;
  return c;
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(pos);
  if (lead < 0x80) return {lead, 1, true};

  // The well-formed sequences by their first byte; the second byte's range
  // is narrower after E0, ED, F0 and F4, which is what rules out overlong
  // forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t taken = 1; taken < length; ++taken) {
    if (pos + taken >= text.size()) return {kReplacementCharacter, taken, false};
    const unsigned char next = byte_at(pos + taken);
    if (next < low || next > high) return {kReplacementCharacter, taken, false};
    code_point = (code_point << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length, true};
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string converted;
  converted.reserve(text.size());  // never more units than bytes
  for_each_utf16_unit(text, [&](char16_t unit) { converted.push_back(unit); });
  return converted;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for_each_utf16_unit(text, [&](char16_t) { ++units; });
  return units;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto append = [&out](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (high || low) {
      append(kReplacementCharacter);
    } else {
      append(unit);
    }
  }
  return out;
}

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8(text, pos);
    if (!c.well_formed) return false;
    pos += c.length;
  }
  return true;
}

bool equal_ignoring_letter_case(std::string_view a, std::string_view b) {
  const std::u16string wide_a = utf8_to_utf16(a);
  const std::u16string wide_b = utf8_to_utf16(b);
  return std::equal(wide_a.begin(), wide_a.end(), wide_b.begin(), wide_b.end(),
                    [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

}  // namespace platform
