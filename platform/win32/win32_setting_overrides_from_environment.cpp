// Test builds only: the cloud endpoints PARENTAL_FUNCTIONS_ENDPOINT,
// PARENTAL_AUTH_ENDPOINT, PARENTAL_SECURE_TOKEN_ENDPOINT and
// PARENTAL_FIRESTORE_ENDPOINT, when set and not empty, replace the compiled-in
// ones, as in the Linux build.
#include <windows.h>

#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_setting_overrides.h"

namespace platform::win32 {
namespace {

std::wstring environment_value(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the length asked for counts the terminating null
  }
}

}  // namespace

SettingOverrides setting_overrides() {
  SettingOverrides overrides;
  for (const wchar_t* name : {L"PARENTAL_FUNCTIONS_ENDPOINT", L"PARENTAL_AUTH_ENDPOINT",
                              L"PARENTAL_SECURE_TOKEN_ENDPOINT", L"PARENTAL_FIRESTORE_ENDPOINT"}) {
    const std::wstring value = environment_value(name);
    if (value.empty()) continue;
    overrides[utf16_to_utf8(reinterpret_cast<const char16_t*>(name))] = utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
  }
  return overrides;
}

}  // namespace platform::win32
