#include "platform/win32/win32_error.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::win32 {
namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The system's message sits between the call and the code, on one line.
TEST(Win32ErrorTest, NamesTheCallTheSystemsMessageAndTheCode) {
  const std::string denied = win32_error_text("MoveFileExW", ERROR_ACCESS_DENIED);
  EXPECT_TRUE(starts_with(denied, "MoveFileExW: ")) << denied;
  EXPECT_TRUE(ends_with(denied, " (5)")) << denied;
  EXPECT_GT(denied.size(), std::string("MoveFileExW:  (5)").size()) << denied;
  EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos) << denied;

  const std::string hresult = hresult_error_text("CoCreateInstance", E_ACCESSDENIED);
  EXPECT_TRUE(starts_with(hresult, "CoCreateInstance: ")) << hresult;
  EXPECT_TRUE(ends_with(hresult, " (0x80070005)")) << hresult;
  EXPECT_EQ(hresult.find_first_of("\r\n"), std::string::npos) << hresult;
}

TEST(Win32ErrorTest, ACodeWithoutAMessageStillShowsTheCode) {
  const std::string win32 = win32_error_text("SomeCall", 0x3FFFFFFF);
  EXPECT_TRUE(starts_with(win32, "SomeCall: ")) << win32;
  EXPECT_TRUE(ends_with(win32, " (1073741823)")) << win32;
  const std::string hresult = hresult_error_text("SomeCall", static_cast<HRESULT>(0xA0FF1234));
  EXPECT_TRUE(starts_with(hresult, "SomeCall: ")) << hresult;
  EXPECT_TRUE(ends_with(hresult, " (0xA0FF1234)")) << hresult;
}

}  // namespace
}  // namespace platform::win32
