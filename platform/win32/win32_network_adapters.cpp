#include "platform/win32/win32_network_adapters.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <objbase.h>

#include <cwchar>
#include <memory>
#include <string>
#include <utility>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"

namespace platform::win32 {
namespace {

std::string narrow(const wchar_t* text) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

// The adapters GetAdaptersAddresses lists with `flags`, in `*buffer`; an
// empty list leaves `*buffer` empty.
Status list_adapters(ULONG flags, std::unique_ptr<unsigned char[]>* buffer) {
  ULONG size = 16 * 1024;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few tries with the size asked for.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    *buffer = std::make_unique<unsigned char[]>(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer->get()), &size);
  }
  if (result == ERROR_NO_DATA) {
    buffer->reset();
    return Status::ok();
  }
  if (result != ERROR_SUCCESS) {
    buffer->reset();
    return win32_failure("GetAdaptersAddresses", result);
  }
  return Status::ok();
}

constexpr ULONG kNoAddresses =
    GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;

const IP_ADAPTER_ADDRESSES* first_adapter(const std::unique_ptr<unsigned char[]>& buffer) {
  return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
}

bool is_loopback_or_tunnel(const IP_ADAPTER_ADDRESSES& adapter) {
  return adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter.IfType == IF_TYPE_TUNNEL;
}

// The NameServer value of the interface `guid` under the TCP/IP service
// `service` ("Tcpip" or "Tcpip6"); empty when there is none.
Status read_name_server(const char* service, const std::string& guid, std::string* value) {
  value->clear();
  const std::u16string key = utf8_to_utf16(std::string("SYSTEM\\CurrentControlSet\\Services\\") +
                                           service + "\\Parameters\\Interfaces\\" + guid);
  DWORD size = 0;
  LSTATUS result =
      RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.c_str()), L"NameServer",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) return Status::ok();
  if (result != ERROR_SUCCESS) return win32_failure("RegGetValueW", static_cast<DWORD>(result));
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  result =
      RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.c_str()), L"NameServer",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text.data(), &size);
  if (result == ERROR_FILE_NOT_FOUND) return Status::ok();
  if (result != ERROR_SUCCESS) return win32_failure("RegGetValueW", static_cast<DWORD>(result));
  text.resize(size / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  *value = utf16_to_utf8(text);
  return Status::ok();
}

// DNS_INTERFACE_SETTINGS (version 1) and its flags, as documented for
// SetInterfaceDnsSettings.
struct DnsInterfaceSettings {
  ULONG version;
  ULONG64 flags;
  PWSTR domain;
  PWSTR name_server;
  PWSTR search_list;
  ULONG registration_enabled;
  ULONG register_adapter_name;
  ULONG enable_llmnr;
  ULONG query_adapter_name;
  PWSTR profile_name_server;
};
constexpr ULONG kDnsInterfaceSettingsVersion1 = 1;
constexpr ULONG64 kDnsSettingIpv6 = 0x0001;
constexpr ULONG64 kDnsSettingNameServer = 0x0002;
using SetInterfaceDnsSettingsCall = DWORD(WINAPI*)(GUID, const DnsInterfaceSettings*);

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
  std::unique_ptr<unsigned char[]> buffer;
  if (Status listed = list_adapters(kNoAddresses, &buffer); !listed.is_ok()) return listed;
  for (const IP_ADAPTER_ADDRESSES* adapter = first_adapter(buffer); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || is_loopback_or_tunnel(*adapter)) continue;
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

std::vector<std::string> name_server_list(const std::string& value) {
  std::vector<std::string> servers;
  std::size_t start = 0;
  while (start < value.size()) {
    const std::size_t end = value.find_first_of(", ", start);
    const std::size_t stop = end == std::string::npos ? value.size() : end;
    if (stop > start) servers.push_back(value.substr(start, stop - start));
    start = stop + 1;
  }
  return servers;
}

Status Win32NetworkAdapters::static_dns(std::vector<AdapterDns>* adapters) {
  adapters->clear();
  std::unique_ptr<unsigned char[]> buffer;
  if (Status listed = list_adapters(kNoAddresses | GAA_FLAG_SKIP_DNS_SERVER, &buffer);
      !listed.is_ok()) {
    return listed;
  }
  std::vector<AdapterDns> found;
  for (const IP_ADAPTER_ADDRESSES* adapter = first_adapter(buffer); adapter != nullptr;
       adapter = adapter->Next) {
    if (is_loopback_or_tunnel(*adapter) || adapter->AdapterName == nullptr) continue;
    AdapterDns entry{adapter->FriendlyName ? narrow(adapter->FriendlyName) : std::string(), {}};
    for (const char* service : {"Tcpip", "Tcpip6"}) {
      std::string value;
      if (Status read = read_name_server(service, adapter->AdapterName, &value); !read.is_ok()) {
        return read;
      }
      for (std::string& server : name_server_list(value))
        entry.servers.push_back(std::move(server));
    }
    found.push_back(std::move(entry));
  }
  *adapters = std::move(found);
  return Status::ok();
}

Status Win32NetworkAdapters::set_static_dns(const std::string& name,
                                            const std::vector<std::string>& servers) {
  std::unique_ptr<unsigned char[]> buffer;
  if (Status listed = list_adapters(kNoAddresses | GAA_FLAG_SKIP_DNS_SERVER, &buffer);
      !listed.is_ok()) {
    return listed;
  }
  const std::u16string wanted = utf8_to_utf16(name);
  const IP_ADAPTER_ADDRESSES* match = nullptr;
  for (const IP_ADAPTER_ADDRESSES* adapter = first_adapter(buffer); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->FriendlyName == nullptr || adapter->AdapterName == nullptr) continue;
    if (CompareStringOrdinal(adapter->FriendlyName, -1,
                             reinterpret_cast<const wchar_t*>(wanted.c_str()),
                             static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
      match = adapter;
      break;
    }
  }
  if (match == nullptr) return win32_failure("GetAdaptersAddresses", ERROR_NOT_FOUND);

  const HMODULE iphlpapi = GetModuleHandleW(L"iphlpapi.dll");
  const auto set_settings =
      iphlpapi == nullptr ? nullptr
                          : reinterpret_cast<SetInterfaceDnsSettingsCall>(reinterpret_cast<void*>(
                                GetProcAddress(iphlpapi, "SetInterfaceDnsSettings")));
  if (set_settings == nullptr) {
    return Status::failure(
        "SetInterfaceDnsSettings: não existe neste Windows (só a partir do Windows 10 2004)");
  }
  GUID guid{};
  const std::u16string guid_text = utf8_to_utf16(match->AdapterName);
  if (const HRESULT parsed =
          IIDFromString(reinterpret_cast<const wchar_t*>(guid_text.c_str()), &guid);
      FAILED(parsed)) {
    return Status::failure(hresult_error_text("IIDFromString", parsed));
  }
  std::u16string v4;
  std::u16string v6;
  for (const std::string& server : servers) {
    std::u16string& list = server.find(':') == std::string::npos ? v4 : v6;
    if (!list.empty()) list += u',';
    list += utf8_to_utf16(server);
  }
  for (const bool ipv6 : {false, true}) {
    std::u16string& list = ipv6 ? v6 : v4;
    DnsInterfaceSettings settings{};
    settings.version = kDnsInterfaceSettingsVersion1;
    settings.flags = kDnsSettingNameServer | (ipv6 ? kDnsSettingIpv6 : 0);
    settings.name_server = reinterpret_cast<PWSTR>(list.data());
    if (const DWORD result = set_settings(guid, &settings); result != NO_ERROR) {
      return win32_failure("SetInterfaceDnsSettings", result);
    }
  }
  return Status::ok();
}

}  // namespace platform::win32
