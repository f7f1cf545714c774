// Arbitrary bytes as a client's first flight on a plain HTTP connection: the
// parser must never read outside the buffer, never give the empty text, and
// give names in the form they are compared in, whichever form produced them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/filter/request_name.h"

namespace {

void require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

bool is_lower_without_trailing_dot(const std::string& text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return text.empty() || text.back() != '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const filter::Bytes buffer(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Kept across inputs, as the filter reuses one string per connection.
  static std::string reused;

  const std::optional<std::string> host = filter::parse_http_host(buffer);
  require(filter::parse_http_host(buffer, reused) == host.has_value(),
          "parse_http_host forms agree");
  require(reused == host.value_or(""), "parse_http_host forms give the same text");
  if (host) {
    require(!host->empty(), "parse_http_host never gives the empty text");
    require(is_lower_without_trailing_dot(*host),
            "parse_http_host text is lower case, no trailing dot");
    for (char c : *host)
      require(static_cast<unsigned char>(c) < 0x80, "parse_http_host text is ASCII");
    require(host->find(':') == std::string::npos, "parse_http_host drops the port");
    require(host->size() <= size, "parse_http_host text is no longer than its input");
  }

  const bool complete = text.find("\r\n\r\n") != std::string_view::npos;
  const std::optional<std::string> tried = filter::_try_parse(buffer, false);
  require(tried == (complete ? host : std::nullopt),
          "_try_parse(HTTP) is parse_http_host once complete");
  require(filter::_try_parse(buffer, false, reused) == tried.has_value(), "_try_parse forms agree");
  require(reused == tried.value_or(""), "_try_parse forms give the same text");

  const std::string normalized = filter::_normalize(text);
  require(is_lower_without_trailing_dot(normalized),
          "_normalize gives lower case, no trailing dot");
  require(normalized.size() <= size, "_normalize text is no longer than its input");
  return 0;
}
