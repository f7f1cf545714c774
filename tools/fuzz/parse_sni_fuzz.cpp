// Arbitrary bytes as a client's first flight on a TLS connection: the parser
// must never read outside the buffer, and every name it gives must be in the
// form names are compared in, whichever of its forms produced it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "monitor/filter/request_name.h"

namespace {

void require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

bool is_name_form(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
  }
  return text.empty() || text.back() != '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const filter::Bytes buffer(data, size);
  // Kept across inputs, as the filter reuses one string per connection.
  static std::string reused;

  const std::optional<std::string> name = filter::parse_sni(buffer);
  require(filter::parse_sni(buffer, reused) == name.has_value(), "parse_sni forms agree");
  require(reused == name.value_or(""), "parse_sni forms give the same text");
  if (name) {
    require(is_name_form(*name), "parse_sni text is ASCII, lower case, without trailing dot");
    require(name->size() <= size, "parse_sni text is no longer than its input");
    require(filter::_is_tls_client_hello_start(buffer), "parse_sni finds names in hellos only");
  }

  const std::optional<std::size_t> complete = filter::_record_complete_length(buffer);
  const bool whole = complete.has_value() && size >= *complete;
  const std::optional<std::string> tried = filter::_try_parse(buffer, true);
  require(tried == (whole ? name : std::nullopt), "_try_parse(TLS) is parse_sni once complete");
  require(filter::_try_parse(buffer, true, reused) == tried.has_value(), "_try_parse forms agree");
  require(reused == tried.value_or(""), "_try_parse forms give the same text");
  return 0;
}
