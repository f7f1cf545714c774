// Reading the requested name out of the first bytes a client sends on a new
// connection: the server name of a TLS ClientHello, or the Host header of a
// plain HTTP request. Pure functions over byte strings: nothing here keeps
// state or fails; a malformed, truncated or unexpected input gives "absent".
// `_normalize` also reads the Public Suffix List, which never changes once
// loaded, so any thread may call it.
//
// A name is ASCII only (bytes of 0x80 and above are dropped), lower case, and
// carries no trailing "." . Three outcomes stay apart: absent (std::nullopt or
// false), the empty text (a complete ClientHello that names nothing), and a
// name. The HTTP parser never gives the empty text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace filter {

using Bytes = std::span<const std::uint8_t>;

// The request-start tokens, compared byte for byte, in this order.
inline constexpr std::array<std::string_view, 9> HTTP_METHODS = {
    "GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "PATCH ", "TRACE ", "CONNECT "};

// The server name of the ClientHello at the start of `buffer`. The forms that
// take `name` write the result into it, reusing its storage, and return false
// for absent, leaving `name` empty; they never allocate once `name` has grown
// to fit.
bool parse_sni(Bytes buffer, std::string& name);
std::optional<std::string> parse_sni(Bytes buffer);

// The host of the first Host header in `buffer`, without its port; never empty.
bool parse_http_host(Bytes buffer, std::string& name);
std::optional<std::string> parse_http_host(Bytes buffer);

// The first byte is 22 (a TLS handshake record).
bool _is_tls_client_hello_start(Bytes buffer);
// The buffer begins with one of HTTP_METHODS, its space included.
bool _is_http_request_start(Bytes buffer);
// 5 plus the first record's length, once its 5-byte header has arrived.
std::optional<std::size_t> _record_complete_length(Bytes buffer);

// The name once the request is complete enough to read it: for TLS, once the
// first record has arrived whole (the whole buffer is then parsed); for HTTP,
// once the buffer holds CR LF CR LF anywhere.
bool _try_parse(Bytes buffer, bool is_tls, std::string& name);
std::optional<std::string> _try_parse(Bytes buffer, bool is_tls);

// A domain as it is compared: Unicode white space trimmed, ASCII lower case,
// trailing dots removed, then one leading "www." removed unless what remains
// is a public suffix (public_suffix.h). So "www.example.com" becomes
// "example.com" while "www.com" and "www.co.uk" stay whole, and an entry
// blocks a whole public suffix only when it names one itself. Absent gives
// the empty text.
std::string _normalize(std::optional<std::string_view> text);
// _normalize of a name as the parsers give it (ASCII, lower case), as a view
// into `name` instead of a new text, so that nothing is allocated. `name` is
// written to, and restored, while the Public Suffix List is asked.
std::string_view _normalize_read_name(std::string& name);

// Views a text's bytes as the parsers take them.
inline Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace filter
