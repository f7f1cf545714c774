// Terminal services as the machine running the test answers them. Wine
// enumerates no sessions and stubs disconnection and message boxes, so
// those stay with the simulated PC; the calls that work are checked here.
#include "platform/win32/win32_sessions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/utf16.h"

namespace platform::win32 {
namespace {

TEST(Win32SessionsTest, EnumerationSucceeds) {
  Win32Sessions sessions;
  const auto records = sessions.enumerate_sessions();
  EXPECT_TRUE(records.has_value());
}

TEST(Win32SessionsTest, TheOwnSessionsUserIsTheAccountRunningTheTest) {
  DWORD session_id = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session_id));
  wchar_t user[256 + 1];
  DWORD length = 256 + 1;
  ASSERT_TRUE(GetUserNameW(user, &length));
  const std::string expected = utf16_to_utf8(reinterpret_cast<const char16_t*>(user));

  Win32Sessions sessions;
  const auto name = sessions.query_user_name(session_id);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, expected);
}

}  // namespace
}  // namespace platform::win32
