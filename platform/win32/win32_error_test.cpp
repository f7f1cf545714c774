#include "platform/win32/win32_error.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::win32 {
namespace {

TEST(Win32ErrorTextTest, NamesTheCallTheSystemsTextAndTheCodeOnOneLine) {
  const std::string text = win32_error_text("MoveFileExW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(text.rfind("MoveFileExW: ", 0), 0u) << text;
  ASSERT_GT(text.size(), std::string("MoveFileExW:  (5)").size()) << text;  // a text in between
  EXPECT_EQ(text.substr(text.size() - 4), " (5)") << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("  "), std::string::npos) << text;
}

TEST(Win32ErrorTextTest, ACodeWithoutASystemTextStillNamesTheCallAndTheCode) {
  EXPECT_EQ(win32_error_text("WinDivertOpen", 0x2000FFFF), "WinDivertOpen: error (536936447)");
}

}  // namespace
}  // namespace platform::win32
