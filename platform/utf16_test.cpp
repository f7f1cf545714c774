#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

namespace platform {
namespace {

// "61 F1 80" as the bytes it names.
std::string bytes(std::string_view hex) {
  std::istringstream in{std::string(hex)};
  std::string out;
  for (unsigned value = 0; in >> std::hex >> value;) out.push_back(static_cast<char>(value));
  return out;
}

std::string units_text(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
    out += hex;
  }
  return out;
}

struct ConversionCase {
  const char* what;
  const char* utf8;  // bytes in hex
  std::u16string utf16;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.what; }

const ConversionCase kConversionCases[] = {
    {"empty", "", u""},
    {"ASCII", "61 62 63", u"abc"},
    // Well-formed characters of each length, at the edges of their ranges.
    {"two bytes", "C3 A3 C2 80 DF BF", u"\u00E3\u0080\u07FF"},
    {"three bytes", "E2 8F B0 E0 A0 80 ED 9F BF EE 80 80 EF BF BF",
     u"\u23F0\u0800\uD7FF\uE000\uFFFF"},
    {"a literal replacement character", "EF BF BD", u"\uFFFD"},
    {"four bytes as surrogate pairs", "F0 9F 8E AE F0 90 80 80 F4 8F BF BF",
     u"\xD83C\xDFAE\xD800\xDC00\xDBFF\xDFFF"},
    // The Unicode standard's own examples of substituting maximal subparts.
    {"standard: mixed", "61 F1 80 80 E1 80 C2 62 80 63 80 BF 64",
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    {"standard: non-shortest forms", "C0 AF E0 80 BF F0 81 82 41",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"standard: surrogates", "ED A0 80 ED BF BF ED AF 41",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"standard: other ill-formed", "F4 91 92 93 FF 41 80 BF 42",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA\uFFFD\uFFFDB"},
    {"standard: truncated", "E1 80 E2 F0 91 92 F1 BF 41", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
    // Overlong forms: every byte is its own subpart.
    {"overlong NUL in two bytes", "C0 80", u"\uFFFD\uFFFD"},
    {"overlong in two bytes", "C1 BF", u"\uFFFD\uFFFD"},
    {"overlong NUL in three bytes", "E0 80 80", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong U+07FF in three bytes", "E0 9F BF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong U+FFFF in four bytes", "F0 8F BF BF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Encoded surrogates and values above U+10FFFF.
    {"high surrogate", "ED A0 80", u"\uFFFD\uFFFD\uFFFD"},
    {"low surrogate", "ED BF BF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate pair", "ED A0 BD ED B2 A9", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"U+110000", "F4 90 80 80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead above F4", "F5 80 80 80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"bytes never in UTF-8", "FE FF", u"\uFFFD\uFFFD"},
    // Truncated sequences: the begun part is one subpart.
    {"two-byte lead at the end", "61 C3", u"a\uFFFD"},
    {"three bytes cut after two at the end", "61 E2 8F", u"a\uFFFD"},
    {"four bytes cut after three at the end", "F0 9F 8E", u"\uFFFD"},
    {"four bytes cut after two at the end", "F0 9F", u"\uFFFD"},
    {"cut by ASCII", "E2 8F 41", u"\uFFFDA"},
    {"cut by a new lead", "F0 9F 8E F0 9F 8E AE", u"\uFFFD\xD83C\xDFAE"},
    {"lone continuation bytes", "80 BF 61", u"\uFFFD\uFFFDa"},
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToUtf16Test, ConvertsAndCountsAlike) {
  const ConversionCase& c = GetParam();
  const std::string text = bytes(c.utf8);
  const std::u16string converted = utf8_to_utf16(text);
  EXPECT_EQ(units_text(converted), units_text(c.utf16));
  EXPECT_EQ(utf16_length(text), converted.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToUtf16Test, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Each character read on its own: the steps of a decoder that reads on after
// what it was given.
TEST(DecodeUtf8, GivesEachCharacterWithItsLength) {
  const std::string text = bytes("41 E2 8F B0 E2 8F 41 F4 90");
  struct Step {
    char32_t code_point;
    std::size_t length;
    bool well_formed;
  };
  const Step expected[] = {{U'A', 1, true},
                           {U'\u23F0', 3, true},
                           {kReplacementCharacter, 2, false},
                           {U'A', 1, true},
                           {kReplacementCharacter, 1, false},
                           {kReplacementCharacter, 1, false}};
  std::size_t pos = 0;
  for (const Step& step : expected) {
    ASSERT_LT(pos, text.size());
    const Utf8Char c = decode_utf8(text, pos);
    EXPECT_EQ(c.code_point, step.code_point) << "at " << pos;
    EXPECT_EQ(c.length, step.length) << "at " << pos;
    EXPECT_EQ(c.well_formed, step.well_formed) << "at " << pos;
    pos += c.length;
  }
  EXPECT_EQ(pos, text.size());
}

TEST(Utf16ToUtf8, IsTheInverseOnWellFormedTextAndReplacesLoneSurrogates) {
  const struct {
    std::u16string utf16;
    const char* utf8;  // bytes in hex
  } cases[] = {
      {u"", ""},
      {u"a\u00E9\u20AC", "61 C3 A9 E2 82 AC"},
      {u"\U0001F600", "F0 9F 98 80"},
      {std::u16string(1, u'\xD83D') + u"x", "EF BF BD 78"},  // high surrogate, no partner
      {std::u16string(1, u'\xDE00'), "EF BF BD"},            // low surrogate alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), bytes(c.utf8)) << c.utf8;
    if (c.utf16.find_first_of(u"\xD83D\xDE00") == std::u16string::npos) {
      EXPECT_EQ(utf8_to_utf16(bytes(c.utf8)), c.utf16) << c.utf8;
    }
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(EqualIgnoringLetterCase, UpperCasesTheLettersWindowsUpperCases) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"game.exe", "GAME.EXE", true},
      {"Ação.exe", "AÇÃO.EXE", true},
      {"ÿ", "Ÿ", true},
      {"ő.exe", "Ő.EXE", true},
      {"ł", "Ł", true},
      {"žaidimas", "ŽAIDIMAS", true},
      {"игра.exe", "ИГРА.EXE", true},
      {"ёж", "ЁЖ", true},
      {"παιχνίδι", "ΠΑΙΧΝΊΔΙ", true},
      {"όνομα", "ΌΝΟΜΑ", true},
      {"ς", "Σ", true},
      {"÷", "×", false},
      {"e", "explorer.exe", false},
      {"game.exe", "game.exe ", false},
      {"", "", true},
      {"ss", "ß", false},  // one unit never becomes two
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_ignoring_letter_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equal_ignoring_letter_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace platform
