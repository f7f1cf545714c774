#include "platform/win32/win32_small_facilities.h"

#include <windows.h>
// After windows.h, whose types it uses:
#include <bcrypt.h>
#include <powrprof.h>

#include <algorithm>
#include <limits>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

std::optional<std::uint16_t> language_or_failure(LANGID language) {
  if (language == 0) return std::nullopt;
  return language;
}

// Enables SeShutdownPrivilege in the process's token, which SetSuspendState
// requires; a token that lacks it fails with ERROR_NOT_ALL_ASSIGNED.
Status enable_shutdown_privilege() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened)) {
    return last_error_failure("OpenProcessToken");
  }
  const UniqueHandle token(opened);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    return last_error_failure("LookupPrivilegeValueW");
  }
  // It succeeds also when the token lacks the privilege, saying so only in
  // the last error.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) ||
      GetLastError() != ERROR_SUCCESS) {
    return last_error_failure("AdjustTokenPrivileges");
  }
  return Status::ok();
}

}  // namespace

Status Win32Power::suspend() {
  if (Status enabled = enable_shutdown_privilege(); !enabled.is_ok()) return enabled;
  if (!SetSuspendState(FALSE, FALSE, FALSE)) return last_error_failure("SetSuspendState");
  return Status::ok();
}

std::uint32_t Win32Power::set_thread_execution_state(std::uint32_t flags) {
  return ::SetThreadExecutionState(flags);
}

std::optional<std::uint16_t> Win32Locale::system_default_ui_language() {
  return language_or_failure(::GetSystemDefaultUILanguage());
}

std::optional<std::uint16_t> Win32Locale::user_default_ui_language() {
  return language_or_failure(::GetUserDefaultUILanguage());
}

bool Win32Locale::equal_ignoring_case(std::string_view a, std::string_view b) {
  const std::u16string wide_a = utf8_to_utf16(a);
  const std::u16string wide_b = utf8_to_utf16(b);
  if (wide_a.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      wide_b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wide_a.data()),
                                static_cast<int>(wide_a.size()),
                                reinterpret_cast<const wchar_t*>(wide_b.data()),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

std::string Win32Computer::host_name() {
  // The first call tells the length, terminating zero included.
  DWORD length = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
  if (length == 0) return {};
  std::u16string name(length, u'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, reinterpret_cast<wchar_t*>(name.data()),
                            &length)) {
    return {};
  }
  name.resize(length);  // the characters written, without the zero
  return utf16_to_utf8(name);
}

Status Win32Computer::set_normal_priority_class() {
  if (!::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS)) {
    return Status::failure(win32_error_text("SetPriorityClass", ::GetLastError()));
  }
  return Status::ok();
}

Status Win32Computer::caller_is_administrator(bool* admin) {
  *admin = false;
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    return last_error_failure("AllocateAndInitializeSid");
  }
  BOOL member = FALSE;
  // A null token: the thread's impersonation token, or else the process's.
  const BOOL checked = ::CheckTokenMembership(nullptr, administrators, &member);
  const DWORD error = ::GetLastError();
  ::FreeSid(administrators);
  if (!checked) return win32_failure("CheckTokenMembership", error);
  *admin = member != FALSE;
  return Status::ok();
}

Status Win32Computer::fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ULONG part =
        static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data(), part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return Status::failure(ntstatus_error_text("BCryptGenRandom", status));
    }
    bytes = bytes.subspan(part);
  }
  return Status::ok();
}

}  // namespace platform::win32
