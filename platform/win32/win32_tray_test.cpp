// The tray's pieces that need no display, under Wine: the icon made from an
// RGBA image, the tooltip's cut, the shell's DPI call, a refused open and
// the elevated start of a program beside the test, and the environment's
// user name.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_data_folder.h"
#include "platform/win32/win32_desktop_shell.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_images.h"
#include "platform/win32/win32_program_path.h"
#include "platform/win32/win32_tray_icon.h"
#include "platform/win32/win32_tray_platform.h"

namespace platform::win32 {
namespace {

// A 64 x 64 image, transparent but for a few pixels of their own colour,
// one of them half transparent.
Image test_icon_image() {
  Image image{64, 64, 4, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
  const auto set = [&](int x, int y, std::array<std::uint8_t, 4> rgba) {
    std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + (y * 64 + x) * 4);
  };
  set(32, 50, {139, 92, 246, 255});
  set(1, 62, {255, 255, 255, 255});
  set(63, 0, {10, 200, 30, 128});
  return image;
}

// The icon's colour bitmap as top-down BGRA rows.
std::vector<std::uint8_t> colour_pixels(HICON icon, BITMAP* shape) {
  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts)) return {};
  const UniqueBitmap colour(parts.hbmColor);
  const UniqueBitmap mask(parts.hbmMask);
  if (!colour || GetObjectW(colour.get(), sizeof(*shape), shape) == 0) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shape->bmWidth;
  info.bmiHeader.biHeight = -shape->bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(shape->bmWidth) * shape->bmHeight * 4);
  const UniqueScreenDc screen(GetDC(nullptr));
  if (GetDIBits(screen.get(), colour.get(), 0, shape->bmHeight, pixels.data(), &info,
                DIB_RGB_COLORS) != shape->bmHeight) {
    return {};
  }
  return pixels;
}

TEST(Win32TrayImages, TheIconCarriesTheImagesColoursAndTransparency) {
  const Image image = test_icon_image();
  const UniqueIcon icon = make_icon(image);
  ASSERT_TRUE(icon);
  BITMAP shape{};
  const std::vector<std::uint8_t> pixels = colour_pixels(icon.get(), &shape);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(shape.bmWidth, 64);
  EXPECT_EQ(shape.bmHeight, 64);
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{32, 50}, {1, 62}, {63, 0}, {0, 0}, {40, 10}}) {
    const auto rgba = image.at(x, y);
    const std::uint8_t* bgra = pixels.data() + (y * 64 + x) * 4;
    EXPECT_EQ((std::array<std::uint8_t, 4>{bgra[2], bgra[1], bgra[0], bgra[3]}), rgba)
        << "at " << x << "," << y;
  }
}

TEST(Win32TrayImages, AnImageWhosePixelsDoNotMatchItsSizeIsRefused) {
  Image short_of_pixels{64, 64, 4, std::vector<std::uint8_t>(100, 0)};
  EXPECT_THROW(make_icon(short_of_pixels), std::invalid_argument);
  EXPECT_THROW(make_opaque_bitmap(Image{0, 0, 3, {}}), std::invalid_argument);
}

TEST(Win32TrayTooltip, IsCutAt127UnitsNeverInsideASurrogatePair) {
  const std::string emoji = "😀";  // two UTF-16 units
  struct Case {
    std::string tooltip;
    std::size_t units;
  };
  for (const Case& c :
       std::vector<Case>{{"Quillmoor — duplo clique para ver o QR", 38},
                         {std::string(127, 'a'), 127},
                         {std::string(200, 'a'), 127},
                         {std::string(126, 'a') + emoji, 126},  // the pair would end at 128
                         {std::string(125, 'a') + emoji, 127},  // the pair ends at 127
                         {std::string(125, 'a') + "ção", 127}}) {
    const std::u16string cut = tray_tooltip_text(c.tooltip);
    EXPECT_EQ(cut.size(), c.units) << c.tooltip;
    EXPECT_EQ(cut, utf8_to_utf16(c.tooltip).substr(0, c.units));
  }
}

TEST(Win32DesktopShell, TheDpiDeclarationReturnsItsOutcome) {
  Win32DesktopShell shell;
  // Wine answers E_ACCESSDENIED (already set); Windows accepts the first call.
  const Status first = shell.declare_system_dpi_aware();
  if (!first.is_ok()) {
    EXPECT_EQ(first.message().rfind("SetProcessDpiAwareness: ", 0), 0u) << first.message();
  }
  const Status again = shell.declare_system_dpi_aware();
  ASSERT_FALSE(again.is_ok());
  EXPECT_NE(again.message().find("(0x80070005)"), std::string::npos) << again.message();
}

TEST(Win32DesktopShell, AnAddressTheShellCannotOpenIsAFailureWithItsText) {
  Win32DesktopShell shell;
  const Status refused = shell.open_address("C:\\no such folder\\nothing here.parental-none");
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.message().rfind("ShellExecuteW: ", 0), 0u) << refused.message();
}

TEST(Win32DesktopShell, AnElevatedStartRunsTheProgramOfItsOwnFolderWithItsArgumentsWhole) {
  const std::u16string out = running_program_folder() + u"elevated_probe.out";
  const auto* out_path = reinterpret_cast<const wchar_t*>(out.c_str());
  DeleteFileW(out_path);
  Win32DesktopShell shell;
  const Status started = shell.run_elevated("elevated_probe", {"--setup", "a b", "q\"uote", "é"});
  ASSERT_TRUE(started.is_ok()) << started.message();
  // The program runs on its own; its file appears whole once it has.
  std::string text;
  for (int i = 0; i < 600 && text.empty(); ++i) {
    const UniqueHandle file(CreateFileW(out_path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      Sleep(50);
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr));
    text.assign(buffer, got);
  }
  std::u16string folder = running_program_folder();
  folder.pop_back();
  EXPECT_EQ(text, "--setup\na b\nq\"uote\né\ncwd=" + utf16_to_utf8(folder) + "\n");
  DeleteFileW(out_path);
}

TEST(Win32DesktopShell, AnElevatedStartOfAMissingOrNotBareProgramIsAFailure) {
  Win32DesktopShell shell;
  const Status missing = shell.run_elevated("parental_no_such_program", {"--setup"});
  ASSERT_FALSE(missing.is_ok());
  EXPECT_EQ(missing.message().rfind("ShellExecuteW: ", 0), 0u) << missing.message();
  for (const char* program :
       {"elevated_probe.exe", "..\\elevated_probe", "C:\\x\\elevated_probe"}) {
    EXPECT_EQ(shell.run_elevated(program, {}).message(),
              std::string("run_elevated: not a program of this folder: ") + program);
  }
}

TEST(Win32TrayPlatform, TheUserNameVariableIsReadAsUtf8) {
  const wchar_t* name = L"PARENTAL_TRAY_TEST_USER";
  SetEnvironmentVariableW(name, nullptr);
  EXPECT_EQ(environment_variable(name), std::nullopt);
  SetEnvironmentVariableW(name, L"");
  EXPECT_EQ(environment_variable(name), std::optional<std::string>(""));
  SetEnvironmentVariableW(name, L"Zo\u00eb");
  EXPECT_EQ(environment_variable(name), std::optional<std::string>("Zoë"));
  const std::wstring long_name(300, L'x');
  SetEnvironmentVariableW(name, long_name.c_str());
  EXPECT_EQ(environment_variable(name), std::optional<std::string>(std::string(300, 'x')));
  SetEnvironmentVariableW(name, nullptr);
}

// The account's own local application data, which the system also names in
// LOCALAPPDATA, and not the machine's data folder.
TEST(Win32TrayPlatform, TheLogFolderIsParentalInTheAccountsLocalAppData) {
  const std::optional<std::string> local = environment_variable(L"LOCALAPPDATA");
  ASSERT_TRUE(local.has_value());
  const std::optional<std::string> folder = user_log_folder();
  ASSERT_TRUE(folder.has_value());
  const auto lowered = [](std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  EXPECT_EQ(lowered(*folder), lowered(*local + "\\Parental"));
  EXPECT_NE(lowered(*folder), lowered(agent_data_folder()));
}

}  // namespace
}  // namespace platform::win32
