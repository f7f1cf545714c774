#include "monitor/filter/request_name.h"

#include <cstring>

#include "common/text.h"
#include "monitor/filter/public_suffix.h"
#include "platform/big_endian.h"

namespace filter {
namespace {

constexpr std::uint8_t kHandshakeRecord = 22;
constexpr std::uint8_t kClientHello = 1;
constexpr std::size_t kRecordHeaderSize = 5;
// Record header (5), handshake header (4), client version (2), random (32).
constexpr std::size_t kSessionIdLengthOffset = 43;
constexpr std::uint16_t kServerNameExtension = 0;
constexpr std::uint8_t kHostName = 0;

bool is_space(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::uint8_t to_lower(std::uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// Writes the name form of `raw` into `out` within its existing storage when it
// fits: ASCII bytes only, lower case, trailing dots removed.
void assign_name(Bytes raw, std::string& out) {
  out.resize(raw.size());
  char* dest = out.data();
  std::size_t length = 0;
  for (std::uint8_t c : raw) {
    if (c < 0x80) dest[length++] = static_cast<char>(to_lower(c));
  }
  while (length > 0 && dest[length - 1] == '.') --length;
  out.resize(length);
}

bool contains_blank_line(Bytes buffer) {
  static constexpr std::uint8_t kBlankLine[] = {'\r', '\n', '\r', '\n'};
  for (std::size_t i = 0; i + 4 <= buffer.size(); ++i) {
    const void* cr = std::memchr(buffer.data() + i, '\r', buffer.size() - 3 - i);
    if (cr == nullptr) return false;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - buffer.data());
    if (std::memcmp(buffer.data() + i, kBlankLine, 4) == 0) return true;
  }
  return false;
}

// Index of the first CR LF at or after `from`, or the buffer's size.
std::size_t find_line_end(Bytes buffer, std::size_t from) {
  for (std::size_t i = from; i + 2 <= buffer.size(); ++i) {
    const void* cr = std::memchr(buffer.data() + i, '\r', buffer.size() - 1 - i);
    if (cr == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - buffer.data());
    if (buffer[i + 1] == '\n') return i;
  }
  return buffer.size();
}

// Index of the first CR LF "host:" (letters in any case), or the buffer's size.
std::size_t find_host_header(Bytes buffer) {
  static constexpr std::uint8_t kHost[] = {'h', 'o', 's', 't'};
  for (std::size_t i = find_line_end(buffer, 0); i + 7 <= buffer.size();
       i = find_line_end(buffer, i + 1)) {
    bool match = buffer[i + 6] == ':';
    for (std::size_t k = 0; match && k < 4; ++k) match = to_lower(buffer[i + 2 + k]) == kHost[k];
    if (match) return i;
  }
  return buffer.size();
}

}  // namespace

bool parse_sni(Bytes buffer, std::string& name) {
  name.clear();
  const std::size_t n = buffer.size();
  if (n < kRecordHeaderSize || buffer[0] != kHandshakeRecord) return false;
  if (n < 9 || buffer[5] != kClientHello) return false;
  std::size_t p = kSessionIdLengthOffset;
  if (n < p + 1) return false;
  p += 1 + buffer[p];  // session id
  if (n < p + 2) return false;
  p += 2 + platform::read16(buffer, p);  // cipher suites
  if (n < p + 1) return false;
  p += 1 + buffer[p];  // compression methods
  if (n < p + 2) return false;
  const std::size_t extensions_end = p + 2 + platform::read16(buffer, p);
  p += 2;
  if (n < extensions_end) return false;

  while (p + 4 <= extensions_end) {
    const std::size_t type = platform::read16(buffer, p);
    const std::size_t length = platform::read16(buffer, p + 2);
    p += 4;
    if (type != kServerNameExtension) {
      // A length past the extensions' end ends the walk at the loop test.
      p += length;
      continue;
    }
    if (p + 2 > extensions_end) return false;
    // The list's end is taken as claimed: an entry is read wherever the buffer
    // holds it, and a read past the buffer's end gives absent.
    const std::size_t list_end = p + 2 + platform::read16(buffer, p);
    std::size_t q = p + 2;
    while (q + 3 <= list_end) {
      if (q + 3 > n) return false;
      const std::uint8_t name_type = buffer[q];
      const std::size_t name_length = platform::read16(buffer, q + 1);
      q += 3;
      if (name_type == kHostName && q + name_length <= n) {
        assign_name(buffer.subspan(q, name_length), name);
        return true;
      }
      q += name_length;
    }
    return false;
  }
  return false;
}

std::optional<std::string> parse_sni(Bytes buffer) {
  std::string name;
  if (!parse_sni(buffer, name)) return std::nullopt;
  return name;
}

bool parse_http_host(Bytes buffer, std::string& name) {
  name.clear();
  const std::size_t header = find_host_header(buffer);
  if (header == buffer.size()) return false;
  const std::size_t line_end = find_line_end(buffer, header + 2);
  if (line_end == buffer.size()) return false;

  // "host:" holds no colon but the one it ends with.
  std::size_t begin = header + 7;
  std::size_t end = line_end;
  while (begin < end && is_space(buffer[begin])) ++begin;
  while (end > begin && is_space(buffer[end - 1])) --end;
  const Bytes value = buffer.subspan(begin, end - begin);
  const void* colon = std::memchr(value.data(), ':', value.size());
  const std::size_t host_length =
      colon == nullptr
          ? value.size()
          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(colon) - value.data());
  assign_name(value.first(host_length), name);
  return !name.empty();
}

std::optional<std::string> parse_http_host(Bytes buffer) {
  std::string name;
  if (!parse_http_host(buffer, name)) return std::nullopt;
  return name;
}

bool _is_tls_client_hello_start(Bytes buffer) {
  return !buffer.empty() && buffer[0] == kHandshakeRecord;
}

bool _is_http_request_start(Bytes buffer) {
  for (std::string_view method : HTTP_METHODS) {
    if (buffer.size() >= method.size() &&
        std::memcmp(buffer.data(), method.data(), method.size()) == 0) {
      return true;
    }
  }
  return false;
}

std::optional<std::size_t> _record_complete_length(Bytes buffer) {
  if (buffer.size() < kRecordHeaderSize) return std::nullopt;
  return kRecordHeaderSize + platform::read16(buffer, 3);
}

bool _try_parse(Bytes buffer, bool is_tls, std::string& name) {
  if (is_tls) {
    const std::optional<std::size_t> complete = _record_complete_length(buffer);
    if (!complete || buffer.size() < *complete) {
      name.clear();
      return false;
    }
    return parse_sni(buffer, name);
  }
  if (!contains_blank_line(buffer)) {
    name.clear();
    return false;
  }
  return parse_http_host(buffer, name);
}

std::optional<std::string> _try_parse(Bytes buffer, bool is_tls) {
  std::string name;
  if (!_try_parse(buffer, is_tls, name)) return std::nullopt;
  return name;
}

std::string _normalize(std::optional<std::string_view> text) {
  if (!text) return {};
  std::string result(common::trim(*text));
  for (char& c : result) c = static_cast<char>(to_lower(static_cast<std::uint8_t>(c)));
  while (!result.empty() && result.back() == '.') result.pop_back();
  if (result.starts_with("www.") && !is_public_suffix(result.c_str() + 4)) result.erase(0, 4);
  return result;
}

std::string_view _normalize_read_name(std::string& name) {
  std::string_view text = common::trim(name);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (!text.starts_with("www.")) return text;
  // The list takes a NUL-terminated name: the byte after the view is NUL
  // while it reads (at the string's end it is its terminator already).
  const auto end = static_cast<std::size_t>(text.data() - name.data()) + text.size();
  const char kept = name[end];
  name[end] = '\0';
  const bool suffix = is_public_suffix(text.data() + 4);
  name[end] = kept;
  return suffix ? text : text.substr(4);
}

}  // namespace filter
