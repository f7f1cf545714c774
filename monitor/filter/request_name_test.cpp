#include "monitor/filter/request_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "monitor/filter/testing/client_hello_builder.h"

namespace filter {
namespace {

using testing::ByteVector;
using testing::ClientHello;
using testing::Extension;
using testing::host_name;
using testing::large_client_hello;
using testing::server_name;
using testing::server_name_entry;
using testing::small_client_hello;
using Name = std::optional<std::string>;
using namespace std::literals;

Bytes view(const ByteVector& bytes) { return {bytes.data(), bytes.size()}; }

// Both forms of a parser, the reusing one into a string holding an earlier
// result, must give the same outcome.
template <typename Reusing, typename Allocating>
Name both_forms(Reusing reusing, Allocating allocating) {
  std::string reused = "stale.example";
  const bool found = reusing(reused);
  const Name allocated = allocating();
  EXPECT_EQ(found, allocated.has_value());
  EXPECT_EQ(reused, allocated.value_or(""));
  return allocated;
}

Name sni(const ByteVector& bytes) {
  return both_forms([&](std::string& name) { return parse_sni(view(bytes), name); },
                    [&] { return parse_sni(view(bytes)); });
}

Name try_tls(const ByteVector& bytes) {
  return both_forms([&](std::string& name) { return _try_parse(view(bytes), true, name); },
                    [&] { return _try_parse(view(bytes), true); });
}

Name http_host(std::string_view text) {
  return both_forms([&](std::string& name) { return parse_http_host(as_bytes(text), name); },
                    [&] { return parse_http_host(as_bytes(text)); });
}

Name try_http(std::string_view text) {
  return both_forms([&](std::string& name) { return _try_parse(as_bytes(text), false, name); },
                    [&] { return _try_parse(as_bytes(text), false); });
}

ByteVector with(ByteVector bytes, std::string_view tail) {
  testing::put_bytes(bytes, tail);
  return bytes;
}

ByteVector small_without_name() {
  ClientHello hello = small_client_hello("unused.example");
  hello.extensions.erase(hello.extensions.begin());
  return hello.bytes();
}

// The hello with `extension` placed last, where a length read past it runs
// into the end of the buffer.
ByteVector small_ending_with(Extension extension) {
  ClientHello hello = small_client_hello("unused.example");
  hello.extensions.erase(hello.extensions.begin());
  hello.extensions.push_back(std::move(extension));
  return hello.bytes();
}

TEST(ParseSni, CasesOverRealShapedHellos) {
  ClientHello handshake_16 = small_client_hello("a.example");
  handshake_16.handshake_type = 16;
  ClientHello application_data = small_client_hello("a.example");
  application_data.record_type = 23;

  ClientHello other_type_first = large_client_hello("unused.example");
  other_type_first.extensions[9] = server_name({server_name_entry(1, "first.example")});
  other_type_first.extensions.push_back(host_name("later.example"));

  ClientHello skipped_entry = small_client_hello("unused.example");
  skipped_entry.extensions[0] =
      server_name({server_name_entry(1, "other.example"), server_name_entry(0, "host.example")});

  ClientHello jump_past_end = large_client_hello("a.example");
  ByteVector jump = jump_past_end.bytes();
  // The GREASE extension at offset 0 of the block now claims 0xffff bytes.
  const std::size_t first_extension = 5 + 4 + 2 + 32 + 1 + 32 + 2 + 32 + 2 + 2;
  jump[first_extension + 2] = 0xff;
  jump[first_extension + 3] = 0xff;

  ClientHello empty_server_name = small_client_hello("unused.example");
  empty_server_name.extensions[0] = {0x0000, {}};
  ByteVector extensions_past_buffer = small_client_hello("a.example").bytes();
  extensions_past_buffer.pop_back();
  ByteVector session_id_past_buffer = small_client_hello("a.example").bytes();
  session_id_past_buffer[43] = 0xff;

  // A host entry whose length runs past its extension, up to bytes that follow the record.
  ByteVector beyond_entry = {0x00, 0x04, 0x00, 0x00, 0x04, 'a'};
  ByteVector entry_beyond_block = small_ending_with({0x0000, beyond_entry});

  const struct {
    const char* label;
    ByteVector bytes;
    Name expected;
  } cases[] = {
      {"small hello", small_client_hello("Example.COM.").bytes(), "example.com"},
      {"large hello", large_client_hello("WWW.Example.com").bytes(), "www.example.com"},
      {"first record with more bytes after it",
       with(large_client_hello("next.example").bytes(), "\x14\x03\x03\x00\x01\x01\x17\x03"sv),
       "next.example"},
      {"empty buffer", {}, std::nullopt},
      {"shorter than a record header", {22, 3, 1, 0}, std::nullopt},
      {"header without handshake type", {22, 3, 1, 0, 200, 1, 0, 0}, std::nullopt},
      {"not a handshake record", application_data.bytes(), std::nullopt},
      {"handshake type 16", handshake_16.bytes(), std::nullopt},
      {"complete hello without server_name", small_without_name(), std::nullopt},
      {"first server_name has no host entry", other_type_first.bytes(), std::nullopt},
      {"entry of another type is skipped", skipped_entry.bytes(), "host.example"},
      {"zero-length name is the empty text", small_client_hello("").bytes(), ""},
      {"only dots is the empty text", small_client_hello("...").bytes(), ""},
      {"non-ASCII bytes dropped", small_client_hello("ex\xC3\xA9mple.com").bytes(), "exmple.com"},
      {"list longer than the buffer, no host entry",
       small_ending_with(server_name({server_name_entry(1, "x.example")}, 0xffff)), std::nullopt},
      {"list longer than the buffer, host entry first",
       small_ending_with(server_name({server_name_entry(0, "Found.example")}, 0xffff)),
       "found.example"},
      {"host entry longer than the buffer",
       small_ending_with(server_name({{0x00, 0x00, 0x10, 'a', 'b'}}, 0xffff)), std::nullopt},
      {"host entry reaching past its extension into later bytes", with(entry_beyond_block, "bcd"),
       "abcd"},
      {"host entry reaching past the buffer", entry_beyond_block, std::nullopt},
      {"extension length jumping past the block ends the walk", jump, std::nullopt},
      {"server_name too short for a list length", small_ending_with({0x0000, {0x00}}),
       std::nullopt},
      {"empty server_name before the others", empty_server_name.bytes(), std::nullopt},
      {"extensions claimed past the buffer", extensions_past_buffer, std::nullopt},
      {"session id past the buffer", session_id_past_buffer, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sni(c.bytes), c.expected);
  }
}

TEST(ParseSni, EveryTruncationIsAbsent) {
  for (const ByteVector& full :
       {small_client_hello("cut.example").bytes(), large_client_hello("cut.example").bytes()}) {
    SCOPED_TRACE(full.size());
    for (std::size_t size = 0; size < full.size(); ++size) {
      const ByteVector prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
      ASSERT_EQ(sni(prefix), std::nullopt) << "prefix of " << size;
      ASSERT_EQ(try_tls(prefix), std::nullopt) << "prefix of " << size;
    }
    EXPECT_EQ(sni(full), "cut.example");
    EXPECT_EQ(try_tls(full), "cut.example");
  }
}

TEST(ParseSni, ReusingFormKeepsItsStorage) {
  const ByteVector first = large_client_hello("first-name.example").bytes();
  const ByteVector second = small_client_hello("second.example").bytes();
  std::string name;
  ASSERT_TRUE(parse_sni(view(first), name));
  const char* storage = name.data();
  const std::size_t capacity = name.capacity();
  ASSERT_TRUE(parse_sni(view(second), name));
  EXPECT_EQ(name, "second.example");
  EXPECT_FALSE(parse_sni(view(second).first(100), name));
  EXPECT_EQ(name, "");
  ASSERT_TRUE(_try_parse(view(first), true, name));
  EXPECT_EQ(name.data(), storage);
  EXPECT_EQ(name.capacity(), capacity);
}

TEST(TryParseTls, WaitsForTheWholeFirstRecord) {
  const ByteVector large = large_client_hello("split.example").bytes();
  const ByteVector first_segment(large.begin(), large.begin() + 1200);
  EXPECT_EQ(try_tls(first_segment), std::nullopt);
  EXPECT_EQ(try_tls(large), "split.example");

  // The record claims 10 bytes more than the hello: the name is readable but
  // the record is not complete until they arrive.
  ClientHello padded_hello = small_client_hello("padded.example");
  padded_hello.record_length = padded_hello.bytes().size() - 5 + 10;
  const ByteVector padded = padded_hello.bytes();
  EXPECT_EQ(sni(padded), "padded.example");
  EXPECT_EQ(try_tls(padded), std::nullopt);
  EXPECT_EQ(try_tls(with(padded, "123456789")), std::nullopt);
  EXPECT_EQ(try_tls(with(padded, "1234567890")), "padded.example");

  EXPECT_EQ(try_tls(ByteVector{'G', 'E', 'T', ' ', 0, 0}), std::nullopt);
  EXPECT_EQ(_try_parse(view(large), false), std::nullopt);
}

TEST(ParseHttpHost, Cases) {
  const struct {
    const char* text;
    Name host;       // parse_http_host
    Name completed;  // _try_parse(..., false)
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: Example.com:8080\r\n\r\n", "example.com", "example.com"},
      {"GET / HTTP/1.1\r\nHost: Example.com:8080\r\n", "example.com", std::nullopt},
      {"GET / HTTP/1.1\r\nHost: a.example", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost: \t \r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost : a.example\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHoSt:a.example\r\n\r\n", "a.example", "a.example"},
      {"Host: a.example\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\nHost: a.example\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nX-Host: a.example\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost:\r\nHost: second.example\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost: first.example\r\nHost: second.example\r\n\r\n", "first.example",
       "first.example"},
      {"POST / HTTP/1.1\r\nContent-Length: 24\r\n\r\n\r\nHost: body.example\r\n", "body.example",
       "body.example"},
      {"GET / HTTP/1.1\r\nHost: WWW.Example.COM..\r\n\r\n", "www.example.com", "www.example.com"},
      {"GET / HTTP/1.1\r\nHost: ...\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost: ex\xC3\xA9mple.com\r\n\r\n", "exmple.com", "exmple.com"},
      {"GET / HTTP/1.1\r\nHost: \xC3\xA9\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost:\t a.example \x0b\x0c\n\r\n\r\n", "a.example", "a.example"},
      {"GET / HTTP/1.1\r\nHost: a b.example\r\n\r\n", "a b.example", "a b.example"},
      {"GET / HTTP/1.1\r\nHost: a.example\rX\nY\r\n\r\n", "a.example\rx\ny", "a.example\rx\ny"},
      {"GET / HTTP/1.1\r\r\nHost: a.example\r\n\r\n", "a.example", "a.example"},
      {"GET / HTTP/1.1\r\nHost: :80\r\n\r\n", std::nullopt, std::nullopt},
      {"GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", "[", "["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(http_host(c.text), c.host);
    EXPECT_EQ(try_http(c.text), c.completed);
  }
}

TEST(ParseHttpHost, ReadsPastNulBytes) {
  const std::string_view text = "GET / HTTP/1.1\r\nX: \0\0\r\nHost: nul.example\r\n\r\n"sv;
  EXPECT_EQ(http_host(text), "nul.example");
}

TEST(RequestStart, HttpMethods) {
  for (std::string_view method : HTTP_METHODS) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(_is_http_request_start(as_bytes(std::string(method) + "/ HTTP/1.1\r\n")));
    EXPECT_TRUE(_is_http_request_start(as_bytes(method)));
    EXPECT_FALSE(_is_http_request_start(as_bytes(method.substr(0, method.size() - 1))));
  }
  for (std::string_view text : {"", "get / HTTP/1.1", "GET/ HTTP/1.1", " GET /", "POST\t/",
                                "Get / HTTP/1.1", "PRI * HTTP/2.0", "\x16\x03\x01"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(_is_http_request_start(as_bytes(text)));
  }
}

TEST(RequestStart, TlsLooksAtTheFirstByteOnly) {
  EXPECT_FALSE(_is_tls_client_hello_start({}));
  EXPECT_TRUE(_is_tls_client_hello_start(as_bytes("\x16")));
  EXPECT_TRUE(_is_tls_client_hello_start(as_bytes("\x16GET / HTTP/1.1")));
  EXPECT_FALSE(_is_tls_client_hello_start(as_bytes("\x17\x03\x03")));
  EXPECT_FALSE(_is_tls_client_hello_start(as_bytes("GET / HTTP/1.1")));
}

TEST(RecordCompleteLength, Cases) {
  const struct {
    ByteVector bytes;
    std::optional<std::size_t> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{0x16, 0x03, 0x01, 0x02}, std::nullopt},
      {{0x16, 0x03, 0x01, 0x02, 0x00}, 517},
      {{0x16, 0x03, 0x01, 0x01, 0x00, 0x01}, 261},
      {{0x16, 0x03, 0x01, 0x00, 0x00}, 5},
      {{0x16, 0x03, 0x01, 0xff, 0xff}, 65540},
      {{0x47, 0x45, 0x54, 0x20, 0x2f}, 5 + 0x202f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(_record_complete_length(view(c.bytes)), c.expected);
  }
}

TEST(Normalize, Cases) {
  const struct {
    std::optional<std::string_view> text;
    std::string expected;
  } cases[] = {
      {"  WWW.Example.com.. ", "example.com"},
      {"www.www.example.com", "www.example.com"},
      {"www", "www"},
      {"www.", "www"},
      {"www..", "www"},
      {"wwwexample.com", "wwwexample.com"},
      {"\t\r\nexample.COM\x0b\x0c", "example.com"},
      {"\u00A0www.example.com\u3000", "example.com"},
      {"example.com. .", "example.com. "},
      {".", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    EXPECT_EQ(_normalize(c.text), c.expected);
  }
}

// "www." goes only when what is left is a registered name, never a public
// suffix of the list: its ICANN section, its private one, its wildcard and
// exception rules, and a top-level domain it does not know.
TEST(Normalize, KeepsTheWwwOfAPublicSuffix) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"www.com", "www.com"},
      {"WWW.COM..", "www.com"},
      {" www.co.uk ", "www.co.uk"},
      {"www.www.com", "www.com"},
      {"www.example.com", "example.com"},
      {"www.example.co.uk", "example.co.uk"},
      {"www.", "www"},
      {"www.xn--55qx5d.cn", "www.xn--55qx5d.cn"},  // punycode of the suffix 公司.cn
      {"www.example.xn--55qx5d.cn", "example.xn--55qx5d.cn"},
      {"www.公司.cn", "www.公司.cn"},
      {"www.xn--p1ai", "www.xn--p1ai"},
      {"www.blogspot.com", "www.blogspot.com"},  // private section
      {"www.someone.blogspot.com", "someone.blogspot.com"},
      {"www.foo.kawasaki.jp", "www.foo.kawasaki.jp"},  // *.kawasaki.jp
      {"www.city.kawasaki.jp", "city.kawasaki.jp"},    // !city.kawasaki.jp
      {"www.www.ck", "www.ck"},                        // !www.ck under *.ck
      {"www.ck", "www.ck"},
      {"www.intranet", "www.intranet"},  // unknown: the implicit "*" rule
      {"www.example.intranet", "example.intranet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(_normalize(c.text), c.expected);
  }
}

// The filter's form reads the list up to where the normalised name ends, not
// to the end of what the parser gave.
TEST(Normalize, TheViewOfAReadNameAgreesWithTheTextAndLeavesTheNameWhole) {
  for (const std::string_view text :
       {"www.example.com", "www.com", "www.co.uk ", "www.co.uk..", " www.blogspot.com.\t",
        "www.someone.blogspot.com ", "www.www.ck..", "www.intranet. ", "www.", "www", "www..",
        "example.com. .", ".", "", "a.b.example.com"}) {
    SCOPED_TRACE(text);
    std::string name(text);
    EXPECT_EQ(_normalize_read_name(name), _normalize(text));
    EXPECT_EQ(name, text);
  }
}

}  // namespace
}  // namespace filter
