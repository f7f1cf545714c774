// The machine's registry, at the grain of the browser policies the agent
// writes and takes back: a key under HKEY_LOCAL_MACHINE, created when
// missing, REG_SZ or REG_DWORD values set in it, read and deleted, and an
// empty key deleted. Keys are those of the 64-bit view, whatever
// the bitness of the process. Paths are UTF-8 text below HKEY_LOCAL_MACHINE,
// with backslashes: "SOFTWARE\Policies\Google\Chrome".
//
// Implementations are safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/status.h"

namespace platform {

// A REG_SZ (text) or REG_DWORD (number) value.
using RegistryValue = std::variant<std::string, std::uint32_t>;

// A key opened with the right to set values; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // A REG_SZ value, stored with its terminating null.
  virtual Status set_string(const std::string& name, const std::string& data) = 0;
  virtual Status set_dword(const std::string& name, std::uint32_t data) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key `path` under HKEY_LOCAL_MACHINE, or opens it when it
  // exists, and sets `*key` to it; `*key` is left empty on a failure.
  virtual Status create_key(const std::string& path, std::unique_ptr<RegistryKey>* key) = 0;
  // Sets `*exists` to whether the key `path` exists; false on a failure.
  virtual Status key_exists(const std::string& path, bool* exists) = 0;
  // Sets `*value` to the value `name` of the key `path`, or to nullopt when
  // the key or the value is missing. A value of another type than REG_SZ
  // or REG_DWORD is a failure, `*value` then nullopt.
  virtual Status read_value(const std::string& path, const std::string& name,
                            std::optional<RegistryValue>* value) = 0;
  // Deletes the value `name` of the key `path`; succeeds, changing
  // nothing, when the key or the value is missing.
  virtual Status delete_value(const std::string& path, const std::string& name) = 0;
  // Deletes the key `path` when it holds neither values nor subkeys, and
  // sets `*deleted` to whether it did; succeeds, changing nothing, when the
  // key is missing or not empty.
  virtual Status delete_key_if_empty(const std::string& path, bool* deleted) = 0;
};

}  // namespace platform
