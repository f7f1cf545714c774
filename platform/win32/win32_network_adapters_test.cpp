// The DNS servers' text, and the adapters Wine's GetAdaptersAddresses lists.
#include "platform/win32/win32_network_adapters.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/utf16.h"

namespace platform::win32 {
namespace {

TEST(DnsServerText, EachFamilyInItsShortestForm) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(53);
  const unsigned char v4_bytes[] = {192, 168, 1, 1};
  std::memcpy(&v4.sin_addr, v4_bytes, 4);
  EXPECT_EQ(dns_server_text(reinterpret_cast<const sockaddr*>(&v4)), "192.168.1.1");

  const struct {
    unsigned char bytes[16];
    unsigned long scope;
    const char* text;
  } cases[] = {
      {{0x26, 0x06, 0x47, 0, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x13},
       0,
       "2606:4700:4700::1113"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 12, "fe80::1"},  // no zone
      {{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "2001:db8:1::1"},
  };
  for (const auto& c : cases) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_scope_id = c.scope;
    std::memcpy(&v6.sin6_addr, c.bytes, 16);
    EXPECT_EQ(dns_server_text(reinterpret_cast<const sockaddr*>(&v6)), c.text);
  }

  sockaddr other{};
  other.sa_family = AF_UNSPEC;
  EXPECT_EQ(dns_server_text(&other), "");
}

TEST(Win32NetworkAdapters, WhatWineListsIsNamedAndEveryServerReadsBack) {
  Win32NetworkAdapters adapters;
  std::vector<AdapterDns> up = {{"stale", {"1.2.3.4"}}};
  ASSERT_TRUE(adapters.up_adapters_dns(&up).is_ok());
  for (const AdapterDns& adapter : up) {
    EXPECT_FALSE(adapter.name.empty());
    EXPECT_NE(adapter.name, "stale");
    for (const std::string& server : adapter.servers) {
      const std::u16string wide = utf8_to_utf16(server);
      in6_addr bytes{};
      const auto* text = reinterpret_cast<const wchar_t*>(wide.c_str());
      EXPECT_TRUE(InetPtonW(AF_INET, text, &bytes) == 1 || InetPtonW(AF_INET6, text, &bytes) == 1)
          << server;
      EXPECT_EQ(server.find("fec0:0:0:ffff::"), std::string::npos) << server;
    }
    std::string servers;
    for (const std::string& server : adapter.servers) servers += " " + server;
    std::printf("adapter '%s':%s\n", adapter.name.c_str(), servers.c_str());
  }
}

TEST(NameServerList, CommasAndSpacesSeparateTheServers) {
  EXPECT_EQ(name_server_list(""), std::vector<std::string>{});
  EXPECT_EQ(name_server_list("1.1.1.3"), std::vector<std::string>{"1.1.1.3"});
  EXPECT_EQ(name_server_list("1.1.1.3,1.0.0.3 2606:4700:4700::1113,"),
            (std::vector<std::string>{"1.1.1.3", "1.0.0.3", "2606:4700:4700::1113"}));
  EXPECT_EQ(name_server_list(" , 10.0.0.1  10.0.0.2"),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}

// Every adapter that is up is among those with their static servers (Wine
// keeps none by hand), and an adapter that does not exist is never set.
TEST(Win32NetworkAdapters, StaticServersCoverTheUpAdaptersAndAMissingAdapterIsNotSet) {
  Win32NetworkAdapters adapters;
  std::vector<AdapterDns> up;
  ASSERT_TRUE(adapters.up_adapters_dns(&up).is_ok());
  std::vector<AdapterDns> all = {{"stale", {"1.2.3.4"}}};
  const Status read = adapters.static_dns(&all);
  ASSERT_TRUE(read.is_ok()) << read.message();
  for (const AdapterDns& adapter : up) {
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const AdapterDns& a) {
      return a.name == adapter.name;
    })) << adapter.name;
  }
  for (const AdapterDns& adapter : all) EXPECT_NE(adapter.name, "stale");

  const Status set = adapters.set_static_dns("Nenhum adaptador \"assim\" & 100%", {"1.1.1.3"});
  EXPECT_FALSE(set.is_ok());
  EXPECT_NE(set.message().find("(1168)"), std::string::npos) << set.message();
}

}  // namespace
}  // namespace platform::win32
