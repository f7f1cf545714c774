// The registry of HKEY_LOCAL_MACHINE in its 64-bit view (KEY_WOW64_64KEY),
// through RegCreateKeyExW and RegSetValueExW.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace platform::win32 {

class Win32Registry final : public Registry {
 public:
  // Keys are opened with KEY_SET_VALUE alone, created non-volatile when
  // missing, parents included.
  Status create_key(const std::string& path, std::unique_ptr<RegistryKey>* key) override;
  Status key_exists(const std::string& path, bool* exists) override;
  Status read_value(const std::string& path, const std::string& name,
                    std::optional<RegistryValue>* value) override;
  Status delete_value(const std::string& path, const std::string& name) override;
  Status delete_key_if_empty(const std::string& path, bool* deleted) override;
};

}  // namespace platform::win32
