// The QR window and the tray icon's window under Wine, run by
// win32_tray_window_test.sh in a prefix of Wine's display-less graphics
// driver, where windows are made but no notification area exists. Each check
// runs inside the window's own poll, on its thread, so nothing waits on time.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/win32_qr_window.h"
#include "platform/win32/win32_tray_icon.h"

namespace platform::win32 {
namespace {

Image filled(int width, int height, int channels, std::uint8_t value) {
  return Image{
      width, height, channels,
      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * channels, value)};
}

struct Calls {
  std::vector<double> dpis;
  int opened = 0;
  int codes_shown = 0;
  std::vector<std::vector<int>> placed;  // screen and window sizes
};

// With `code_readable` false, the show-code button stands in the code's place.
QrWindowContent content(double dpi, Calls* calls, bool code_readable = true) {
  calls->dpis.push_back(dpi);
  QrWindowContent c;
  c.layout.margin_left_right = 20;
  c.layout.margin_top_bottom = 14;
  c.layout.intro_wrap = 640;
  c.layout.intro_above = 2;
  c.layout.intro_below = 10;
  c.layout.left_frame_right = 18;
  c.layout.qr_size = 210;
  c.layout.address_above = 6;
  c.layout.steps_wrap = 350;
  c.layout.steps_above = 2;
  c.layout.steps_below = 12;
  c.layout.footer_above = 10;
  c.layout.button_gap = 6;
  c.title = "Quillmoor on your phone";
  c.intro = "Scan the code with your phone's camera to open the panel and save it as an app.";
  c.qr = filled(210, 210, 3, 0);
  c.address = "panel.example";
  c.android_heading = "Android (Chrome)";
  c.android_steps = "1. Scan the code and open the panel.\n2. Tap the three-dot menu (top right).";
  c.iphone_heading = "iPhone (Safari)";
  c.iphone_steps = "1. Scan the code and open the panel in Safari.\n2. Tap Share.";
  if (code_readable) {
    c.code = "This PC's code: 0123456789abcdef";
  } else {
    c.show_code_button = "Show code";
    c.show_code = [calls] { ++calls->codes_shown; };
  }
  c.close_button = "Close";
  c.open_panel_button = "Open panel";
  c.icon = filled(64, 64, 4, 200);
  c.open_panel = [calls] { ++calls->opened; };
  c.place = [calls](int screen_width, int screen_height, int width, int height) {
    calls->placed.push_back({screen_width, screen_height, width, height});
    return WindowPosition{37, 41};
  };
  return c;
}

HWND qr_window() { return FindWindowW(kQrWindowClassName, nullptr); }

RECT client_rect_of(HWND window, QrControl id) {
  const HWND control = GetDlgItem(window, static_cast<int>(id));
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool class_registered() {
  WNDCLASSEXW found{};
  found.cbSize = sizeof(found);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kQrWindowClassName, &found) != FALSE;
}

TEST(Win32QrWindowToolkit, BuildsPresentsHidesAndDestroysTheWindow) {
  Win32QrWindowToolkit toolkit;
  Calls calls;
  int polls = 0;
  toolkit.run([&](double dpi) { return content(dpi, &calls); },
              [&] {
                const HWND window = qr_window();
                switch (++polls) {
                  case 1: {
                    // Built and hidden until presented; fixed in size.
                    EXPECT_NE(window, nullptr);
                    EXPECT_FALSE(IsWindowVisible(window));
                    const LONG style = GetWindowLongW(window, GWL_STYLE);
                    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
                    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
                    toolkit.present();
                    break;
                  }
                  case 2: {
                    RECT outer;
                    GetWindowRect(window, &outer);
                    EXPECT_TRUE(IsWindowVisible(window));
                    EXPECT_EQ(outer.left, 37);
                    EXPECT_EQ(outer.top, 41);
                    EXPECT_EQ(calls.placed.back(),
                              (std::vector<int>{
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  outer.right - outer.left, outer.bottom - outer.top}));
                    // The close box and the close button hide the window.
                    SendMessageW(window, WM_CLOSE, 0, 0);
                    EXPECT_TRUE(IsWindow(window));
                    EXPECT_FALSE(IsWindowVisible(window));
                    toolkit.present();
                    EXPECT_TRUE(IsWindowVisible(window));
                    SendMessageW(GetDlgItem(window, static_cast<int>(QrControl::kCloseButton)),
                                 BM_CLICK, 0, 0);
                    EXPECT_FALSE(IsWindowVisible(window));
                    // A minimised window comes back.
                    toolkit.present();
                    ShowWindow(window, SW_MINIMIZE);
                    toolkit.present();
                    EXPECT_FALSE(IsIconic(window));
                    EXPECT_TRUE(IsWindowVisible(window));
                    // The link and the open-panel button open the panel; the window stays.
                    SendMessageW(GetDlgItem(window, static_cast<int>(QrControl::kOpenPanelButton)),
                                 BM_CLICK, 0, 0);
                    SendMessageW(window, WM_COMMAND,
                                 MAKEWPARAM(static_cast<int>(QrControl::kAddress), STN_CLICKED),
                                 reinterpret_cast<LPARAM>(
                                     GetDlgItem(window, static_cast<int>(QrControl::kAddress))));
                    EXPECT_EQ(calls.opened, 2);
                    EXPECT_TRUE(IsWindowVisible(window));
                    break;
                  }
                  default:
                    toolkit.destroy();
                    EXPECT_FALSE(IsWindow(window));
                    break;
                }
                return true;
              });
  EXPECT_EQ(polls, 3);
  ASSERT_EQ(calls.dpis.size(), 1u);
  EXPECT_GT(calls.dpis[0], 0);
  EXPECT_EQ(qr_window(), nullptr);
  EXPECT_FALSE(class_registered());
}

TEST(Win32QrWindowToolkit, LaysTheControlsOutAsTheLayoutGivesThem) {
  Win32QrWindowToolkit toolkit;
  Calls calls;
  toolkit.run(
      [&](double dpi) { return content(dpi, &calls); },
      [&] {
        const HWND window = qr_window();
        RECT client;
        GetClientRect(window, &client);
        const RECT title = client_rect_of(window, QrControl::kTitle);
        EXPECT_EQ(title.left, 20);
        EXPECT_EQ(title.top, 14);
        const RECT intro = client_rect_of(window, QrControl::kIntro);
        EXPECT_EQ(intro.top, title.bottom + 2);
        EXPECT_LE(intro.right - intro.left, 640);
        // The QR code: 210 pixels inside a 1-pixel border, the link below it.
        const RECT qr = client_rect_of(window, QrControl::kQrImage);
        EXPECT_EQ(qr.top, intro.bottom + 10);
        EXPECT_EQ(qr.right - qr.left, 212);
        EXPECT_EQ(qr.bottom - qr.top, 212);
        EXPECT_NE(
            GetWindowLongW(GetDlgItem(window, static_cast<int>(QrControl::kQrImage)), GWL_STYLE) &
                WS_BORDER,
            0);
        const RECT address = client_rect_of(window, QrControl::kAddress);
        EXPECT_EQ(address.top, qr.bottom + 6);
        // The right column: every label as wide as the column, reaching the margin.
        const RECT android = client_rect_of(window, QrControl::kAndroidHeading);
        const RECT android_steps = client_rect_of(window, QrControl::kAndroidSteps);
        const RECT iphone = client_rect_of(window, QrControl::kIphoneHeading);
        const RECT iphone_steps = client_rect_of(window, QrControl::kIphoneSteps);
        EXPECT_EQ(android.top, qr.top);
        EXPECT_GE(android.left, qr.right + 18);
        EXPECT_EQ(android_steps.top, android.bottom + 2);
        EXPECT_EQ(iphone.top, android_steps.bottom + 12);
        EXPECT_EQ(iphone_steps.top, iphone.bottom + 2);
        for (const RECT& label : {android, android_steps, iphone, iphone_steps}) {
          EXPECT_EQ(label.left, android.left);
          EXPECT_EQ(label.right, client.right - 20);
        }
        // The footer: the code at the left, the buttons at the right edge.
        const RECT code = client_rect_of(window, QrControl::kCode);
        const RECT open = client_rect_of(window, QrControl::kOpenPanelButton);
        const RECT close = client_rect_of(window, QrControl::kCloseButton);
        EXPECT_EQ(code.left, 20);
        EXPECT_GE(std::min(code.top, close.top), iphone_steps.bottom + 12 + 10);
        EXPECT_EQ(close.right, client.right - 20);
        EXPECT_EQ(open.right, close.left - 6);
        EXPECT_GT(open.right - open.left, close.right - close.left);
        EXPECT_EQ(std::max(code.bottom, close.bottom), client.bottom - 14);
        EXPECT_EQ(GetDlgItem(window, static_cast<int>(QrControl::kShowCodeButton)), nullptr);
        // The window's icon, big and small.
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
        return false;  // ends the loop as destroy() does
      });
  EXPECT_EQ(qr_window(), nullptr);
  EXPECT_FALSE(class_registered());
}

TEST(Win32QrWindowToolkit, AButtonInTheCodesPlaceStartsItsDisplay) {
  Win32QrWindowToolkit toolkit;
  Calls calls;
  toolkit.run([&](double dpi) { return content(dpi, &calls, /*code_readable=*/false); },
              [&] {
                const HWND window = qr_window();
                RECT client;
                GetClientRect(window, &client);
                EXPECT_EQ(GetDlgItem(window, static_cast<int>(QrControl::kCode)), nullptr);
                const HWND button =
                    GetDlgItem(window, static_cast<int>(QrControl::kShowCodeButton));
                EXPECT_NE(button, nullptr);
                if (button == nullptr) return false;
                wchar_t text[32] = {};
                GetWindowTextW(button, text, 32);
                EXPECT_STREQ(text, L"Show code");
                // At the footer's left, in line with the other two buttons and
                // wider than the close button (14 characters against 9).
                const RECT show = client_rect_of(window, QrControl::kShowCodeButton);
                const RECT open = client_rect_of(window, QrControl::kOpenPanelButton);
                const RECT close = client_rect_of(window, QrControl::kCloseButton);
                const RECT iphone_steps = client_rect_of(window, QrControl::kIphoneSteps);
                EXPECT_EQ(show.left, 20);
                EXPECT_EQ(show.top, close.top);
                EXPECT_EQ(show.bottom, close.bottom);
                EXPECT_GE(show.top, iphone_steps.bottom + 12 + 10);
                EXPECT_EQ(show.bottom, client.bottom - 14);
                EXPECT_GT(show.right - show.left, close.right - close.left);
                EXPECT_LE(show.right + 6, open.left);
                EXPECT_EQ(close.right, client.right - 20);
                EXPECT_EQ(open.right, close.left - 6);
                // A click starts the display, once; the window stays.
                SendMessageW(button, BM_CLICK, 0, 0);
                EXPECT_EQ(calls.codes_shown, 1);
                EXPECT_EQ(calls.opened, 0);
                EXPECT_TRUE(IsWindow(window));
                return false;
              });
  EXPECT_EQ(calls.codes_shown, 1);
  EXPECT_EQ(qr_window(), nullptr);
}

TEST(Win32QrWindowToolkit, AFailingPollEndsRunWithItsFailureAndReleasesTheWindow) {
  Win32QrWindowToolkit toolkit;
  Calls calls;
  EXPECT_THROW(toolkit.run([&](double dpi) { return content(dpi, &calls); },
                           []() -> bool { throw std::runtime_error("poll failed"); }),
               std::runtime_error);
  EXPECT_EQ(qr_window(), nullptr);
  EXPECT_FALSE(class_registered());
  // A later window on the same thread runs as the first did.
  int polls = 0;
  toolkit.run([&](double dpi) { return content(dpi, &calls); },
              [&] {
                if (++polls == 2) toolkit.destroy();
                return true;
              });
  EXPECT_EQ(polls, 2);
}

// Wine's display-less driver has no notification area, so NIM_ADD fails:
// tried again on the window's timer and at "TaskbarCreated" (posted here
// from the first refusal), the refusal told once, then reported.
TEST(Win32TrayIcon, AnIconTheShellRefusesIsTriedAgainThenEndsRunWithItsTextAndNothingLeft) {
  constexpr double kGiveUpAfter = 0.3;
  Win32TrayIcon icon(TrayIconRetry(kGiveUpAfter, 0.1));
  TrayIconSpec spec;
  spec.name = "parental_control";
  spec.image = filled(64, 64, 4, 255);
  spec.tooltip = "Quillmoor — double-click to see the QR";
  std::vector<std::string> refusals;
  spec.on_refused = [&](const std::string& error) {
    refusals.push_back(error);
    const HWND window = FindWindowW(L"ParentalControlTrayIcon", nullptr);
    EXPECT_NE(window, nullptr);
    PostMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  };
  const ULONGLONG started = GetTickCount64();
  try {
    icon.run(spec);
    ADD_FAILURE() << "the icon ran without a notification area";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Shell_NotifyIconW(NIM_ADD): ", 0), 0u)
        << error.what();
  }
  EXPECT_GE(GetTickCount64() - started, static_cast<ULONGLONG>(kGiveUpAfter * 1000));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].rfind("Shell_NotifyIconW(NIM_ADD): ", 0), 0u) << refusals[0];
  EXPECT_EQ(FindWindowW(L"ParentalControlTrayIcon", nullptr), nullptr);
  WNDCLASSEXW found{};
  found.cbSize = sizeof(found);
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"ParentalControlTrayIcon", &found));
}

}  // namespace
}  // namespace platform::win32
