// UTF-8 text as the UTF-16 that Windows takes, and back. utf8_to_utf16() is the one
// conversion of the program's text at the Windows backend's edge, and
// utf16_length() counts by the same code, so a length handed to Windows
// always matches the text converted for it.
//
// Text that is not valid UTF-8 is converted as the Unicode standard
// recommends ("U+FFFD Substitution of Maximal Subparts", §3.9): each maximal
// subpart of an ill-formed sequence becomes one U+FFFD. Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are all
// ill-formed. Every function here is pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t code_point;  // kReplacementCharacter when not well_formed
  std::size_t length;   // bytes read, at least 1
  bool well_formed;
};

// The character that begins at byte `pos` of `text`; `pos` must be below
// text.size(). An ill-formed sequence gives its maximal subpart, so reading
// on at pos + length never skips the start of a well-formed character.
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// True when every byte of `text` belongs to a well-formed character.
bool is_well_formed_utf8(std::string_view text);

// `text` in UTF-16; characters outside the Basic Multilingual Plane become
// surrogate pairs.
std::u16string utf8_to_utf16(std::string_view text);

// utf8_to_utf16(text).size(), counted without building the text.
std::size_t utf16_length(std::string_view text);

// UTF-16 text from Windows (a name, an argument, an error text) as UTF-8.
// A surrogate without its partner becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Whether two texts are equal once the letters of Latin (Basic, Latin-1,
// Extended-A), Greek and Cyrillic are upper-cased as Windows' table does;
// every other UTF-16 unit compares as it is. The backends without Windows'
// CompareStringOrdinal compare names with it.
bool equal_ignoring_letter_case(std::string_view a, std::string_view b);

}  // namespace platform
