#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(UniqueRegistryKey key) : key_(std::move(key)) {}

  Status set_string(const std::string& name, const std::string& data) override {
    const std::u16string text = utf8_to_utf16(data);
    // REG_SZ data is counted in bytes with its terminating null.
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    return set(name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size);
  }

  Status set_dword(const std::string& name, std::uint32_t data) override {
    const DWORD value = data;
    return set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

 private:
  Status set(const std::string& name, DWORD type, const BYTE* data, DWORD size) {
    const std::u16string value_name = utf8_to_utf16(name);
    const LSTATUS result = RegSetValueExW(
        key_.get(), reinterpret_cast<const wchar_t*>(value_name.c_str()), 0, type, data, size);
    if (result != ERROR_SUCCESS) return win32_failure("RegSetValueExW", static_cast<DWORD>(result));
    return Status::ok();
  }

  UniqueRegistryKey key_;
};

// Opens `path` of the 64-bit view with `access`; `*missing` tells a key
// that does not exist apart from a failure.
Status open_key(const std::string& path, REGSAM access, UniqueRegistryKey* key, bool* missing) {
  *missing = false;
  const std::u16string subkey = utf8_to_utf16(path);
  HKEY opened = nullptr;
  const LSTATUS result =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(subkey.c_str()), 0,
                    access | KEY_WOW64_64KEY, &opened);
  if (result == ERROR_FILE_NOT_FOUND) {
    *missing = true;
    return Status::ok();
  }
  if (result != ERROR_SUCCESS) return win32_failure("RegOpenKeyExW", static_cast<DWORD>(result));
  *key = UniqueRegistryKey(opened);
  return Status::ok();
}

}  // namespace

Status Win32Registry::key_exists(const std::string& path, bool* exists) {
  *exists = false;
  UniqueRegistryKey key;
  bool missing = false;
  if (Status opened = open_key(path, KEY_QUERY_VALUE, &key, &missing); !opened.is_ok()) {
    return opened;
  }
  *exists = !missing;
  return Status::ok();
}

Status Win32Registry::read_value(const std::string& path, const std::string& name,
                                 std::optional<RegistryValue>* value) {
  value->reset();
  UniqueRegistryKey key;
  bool missing = false;
  if (Status opened = open_key(path, KEY_QUERY_VALUE, &key, &missing); !opened.is_ok()) {
    return opened;
  }
  if (missing) return Status::ok();
  const std::u16string value_name = utf8_to_utf16(name);
  const auto* wide_name = reinterpret_cast<const wchar_t*>(value_name.c_str());
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS result = RegQueryValueExW(key.get(), wide_name, nullptr, &type, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) return Status::ok();
  if (result != ERROR_SUCCESS) {
    return win32_failure("RegQueryValueExW", static_cast<DWORD>(result));
  }
  if (type != REG_SZ && type != REG_DWORD) {
    return Status::failure("RegQueryValueExW: o valor '" + name + "' de " + path +
                           " não é REG_SZ nem REG_DWORD (tipo " + std::to_string(type) + ")");
  }
  // Room for a terminating null that REG_SZ data may lack.
  std::u16string data(size / sizeof(char16_t) + 2, u'\0');
  DWORD read = static_cast<DWORD>(data.size() * sizeof(char16_t));
  result = RegQueryValueExW(key.get(), wide_name, nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &read);
  if (result != ERROR_SUCCESS) {
    return win32_failure("RegQueryValueExW", static_cast<DWORD>(result));
  }
  if (type == REG_DWORD) {
    if (read != sizeof(DWORD)) {
      return Status::failure("RegQueryValueExW: o valor '" + name + "' de " + path +
                             " não tem 4 bytes");
    }
    DWORD number = 0;
    std::memcpy(&number, data.data(), sizeof number);
    *value = RegistryValue(static_cast<std::uint32_t>(number));
    return Status::ok();
  }
  data.resize(read / sizeof(char16_t));
  while (!data.empty() && data.back() == u'\0') data.pop_back();
  *value = RegistryValue(utf16_to_utf8(data));
  return Status::ok();
}

Status Win32Registry::delete_value(const std::string& path, const std::string& name) {
  UniqueRegistryKey key;
  bool missing = false;
  if (Status opened = open_key(path, KEY_SET_VALUE, &key, &missing); !opened.is_ok()) {
    return opened;
  }
  if (missing) return Status::ok();
  const std::u16string value_name = utf8_to_utf16(name);
  const LSTATUS result =
      RegDeleteValueW(key.get(), reinterpret_cast<const wchar_t*>(value_name.c_str()));
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    return win32_failure("RegDeleteValueW", static_cast<DWORD>(result));
  }
  return Status::ok();
}

Status Win32Registry::delete_key_if_empty(const std::string& path, bool* deleted) {
  *deleted = false;
  UniqueRegistryKey key;
  bool missing = false;
  if (Status opened = open_key(path, KEY_QUERY_VALUE, &key, &missing); !opened.is_ok()) {
    return opened;
  }
  if (missing) return Status::ok();
  DWORD subkeys = 0;
  DWORD values = 0;
  const LSTATUS queried = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr,
                                           nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  if (queried != ERROR_SUCCESS) {
    return win32_failure("RegQueryInfoKeyW", static_cast<DWORD>(queried));
  }
  if (subkeys != 0 || values != 0) return Status::ok();
  key = UniqueRegistryKey();
  const std::u16string subkey = utf8_to_utf16(path);
  const LSTATUS result = RegDeleteKeyExW(
      HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(subkey.c_str()), KEY_WOW64_64KEY, 0);
  if (result == ERROR_FILE_NOT_FOUND) return Status::ok();
  if (result != ERROR_SUCCESS) return win32_failure("RegDeleteKeyExW", static_cast<DWORD>(result));
  *deleted = true;
  return Status::ok();
}

Status Win32Registry::create_key(const std::string& path, std::unique_ptr<RegistryKey>* key) {
  key->reset();
  const std::u16string subkey = utf8_to_utf16(path);
  HKEY created = nullptr;
  const LSTATUS result = RegCreateKeyExW(
      HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(subkey.c_str()), 0, nullptr,
      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &created, nullptr);
  if (result != ERROR_SUCCESS) return win32_failure("RegCreateKeyExW", static_cast<DWORD>(result));
  *key = std::make_unique<Win32RegistryKey>(UniqueRegistryKey(created));
  return Status::ok();
}

}  // namespace platform::win32
