#include "platform/win32/win32_network_adapters.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cwchar>
#include <memory>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"

namespace platform::win32 {
namespace {

std::string narrow(const wchar_t* text) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

bool is_unconfigured_default(const std::string& server) {
  return server == "fec0:0:0:ffff::1" || server == "fec0:0:0:ffff::2" ||
         server == "fec0:0:0:ffff::3";
}

}  // namespace

std::string dns_server_text(const sockaddr* address) {
  wchar_t text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  if (address->sa_family == AF_INET) {
    bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  } else if (address->sa_family == AF_INET6) {
    bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  } else {
    return {};
  }
  if (InetNtopW(address->sa_family, bytes, text, INET6_ADDRSTRLEN) == nullptr) return {};
  return narrow(text);
}

Status Win32NetworkAdapters::up_adapters_dns(std::vector<AdapterDns>* adapters) {
  adapters->clear();
  constexpr ULONG kFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
  ULONG size = 16 * 1024;
  std::unique_ptr<unsigned char[]> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few tries with the size asked for.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<unsigned char[]>(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  if (result == ERROR_NO_DATA) return Status::ok();
  if (result != ERROR_SUCCESS) return win32_failure("GetAdaptersAddresses", result);

  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
       adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
        adapter->IfType == IF_TYPE_TUNNEL) {
      continue;
    }
    AdapterDns found{adapter->FriendlyName ? narrow(adapter->FriendlyName) : std::string(), {}};
    for (const IP_ADAPTER_DNS_SERVER_ADDRESS* server = adapter->FirstDnsServerAddress;
         server != nullptr; server = server->Next) {
      if (server->Address.lpSockaddr == nullptr) continue;
      std::string text = dns_server_text(server->Address.lpSockaddr);
      if (!text.empty() && !is_unconfigured_default(text)) found.servers.push_back(std::move(text));
    }
    adapters->push_back(std::move(found));
  }
  return Status::ok();
}

}  // namespace platform::win32
