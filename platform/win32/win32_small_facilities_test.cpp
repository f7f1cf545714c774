// The host name, the random source, the display languages and power requests
// through their Win32 calls.
#include "platform/win32/win32_small_facilities.h"

#include <winsock2.h>
// After winsock2.h, which must come first:
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/utf16.h"

namespace platform::win32 {
namespace {

TEST(Win32Computer, HostNameIsTheOneWinsockReports) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  wchar_t expected[256] = {};
  ASSERT_EQ(::GetHostNameW(expected, 256), 0);
  ::WSACleanup();

  Win32Computer computer;
  const std::string name = computer.host_name();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name, utf16_to_utf8(reinterpret_cast<const char16_t*>(expected)));
}

TEST(Win32Computer, RandomBytesFillTheWholeSpanAndDifferEachTime) {
  Win32Computer computer;
  std::vector<std::uint8_t> first(4096, 0);
  std::vector<std::uint8_t> second(4096, 0);
  ASSERT_TRUE(computer.fill_random(first).is_ok());
  ASSERT_TRUE(computer.fill_random(second).is_ok());
  EXPECT_NE(first, second);
  // Sixteen zero bytes in a row from a true random source: 2^-128.
  for (std::size_t at = 0; at < first.size(); at += 16) {
    SCOPED_TRACE(at);
    EXPECT_FALSE(std::all_of(first.begin() + at, first.begin() + at + 16,
                             [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_TRUE(computer.fill_random({}).is_ok()) << "nothing to fill";
}

// As a scheduled task starts it: below normal, then put back to normal.
TEST(Win32Computer, TheProcessGoesBackToTheNormalPriorityClass) {
  ASSERT_TRUE(::SetPriorityClass(::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS));
  ASSERT_EQ(::GetPriorityClass(::GetCurrentProcess()), DWORD{BELOW_NORMAL_PRIORITY_CLASS});
  EXPECT_TRUE(Win32Computer().set_normal_priority_class().is_ok());
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), DWORD{NORMAL_PRIORITY_CLASS});
}

// The tests run as the prefix's user, whom Wine makes an administrator;
// with the Administrators made deny-only in the thread's token, the same
// user is not one.
TEST(Win32Computer, AnAdministratorIsToldApartFromATokenWithoutTheGroup) {
  Win32Computer computer;
  bool admin = false;
  ASSERT_TRUE(computer.caller_is_administrator(&admin).is_ok());
  EXPECT_EQ(admin, IsUserAnAdmin() != FALSE);

  HANDLE process_token = nullptr;
  ASSERT_TRUE(
      ::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token));
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &administrators));
  SID_AND_ATTRIBUTES deny_only{administrators, 0};
  HANDLE restricted = nullptr;
  const BOOL made =
      ::CreateRestrictedToken(process_token, 0, 1, &deny_only, 0, nullptr, 0, nullptr, &restricted);
  ::CloseHandle(process_token);
  ::FreeSid(administrators);
  if (!made) GTEST_SKIP() << "CreateRestrictedToken: " << ::GetLastError();
  HANDLE impersonation = nullptr;
  const BOOL duplicated = ::DuplicateToken(restricted, SecurityImpersonation, &impersonation);
  ::CloseHandle(restricted);
  ASSERT_TRUE(duplicated);
  ASSERT_TRUE(::SetThreadToken(nullptr, impersonation));
  bool restricted_admin = true;
  const Status checked = computer.caller_is_administrator(&restricted_admin);
  ::RevertToSelf();
  ::CloseHandle(impersonation);
  ASSERT_TRUE(checked.is_ok()) << checked.message();
  EXPECT_FALSE(restricted_admin);
}

TEST(Win32Locale, DisplayLanguagesAreLanguageIds) {
  Win32Locale locale;
  for (const auto language :
       {locale.system_default_ui_language(), locale.user_default_ui_language()}) {
    ASSERT_TRUE(language.has_value());
    EXPECT_NE(*language & 0x3FF, 0) << "a primary language";
  }
}

TEST(Win32Locale, NamesCompareIgnoringCaseAsTheSystemUpperCasesThem) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"game.exe", "GAME.EXE", true},
      {"Ação.exe", "AÇÃO.EXE", true},
      {"ő.exe", "Ő.EXE", true},
      {"игра.exe", "ИГРА.EXE", true},
      {"e", "explorer.exe", false},
      {"game.exe", "game.exe ", false},
      {"ss", "ß", false},
      {"", "", true},
  };
  Win32Locale locale;
  for (const Case& c : cases) {
    EXPECT_EQ(locale.equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(Win32Power, ExecutionStateGivesBackTheStateItReplaced) {
  Win32Power power;
  constexpr std::uint32_t kSystemRequired = 0x1;  // ES_SYSTEM_REQUIRED
  ASSERT_NE(power.set_thread_execution_state(Power::kEsContinuous | kSystemRequired), 0u);
  const std::uint32_t held = power.set_thread_execution_state(Power::kEsContinuous);
  EXPECT_EQ(held & kSystemRequired, kSystemRequired);
}

}  // namespace
}  // namespace platform::win32
