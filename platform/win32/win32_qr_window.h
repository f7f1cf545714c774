// The QR window drawn with user32 and comctl32 on the window's own thread:
// one top-level window of its own class, its controls laid out by hand as
// QrWindowLayout gives them, at the screen's pixels per inch of a
// system-DPI-aware process.
#pragma once

#include "platform/tray_desktop.h"

namespace platform::win32 {

inline constexpr wchar_t kQrWindowClassName[] = L"ParentalControlQrWindow";

// The controls' identifiers (GetDlgItem), in the order they are made.
enum class QrControl : int {
  kTitle = 1,
  kIntro,
  kQrImage,  // a bitmap static with a 1-pixel border
  kAddress,
  kAndroidHeading,
  kAndroidSteps,
  kIphoneHeading,
  kIphoneSteps,
  kCode,            // or, in its place,
  kShowCodeButton,  // when the content has no code to show
  kOpenPanelButton,
  kCloseButton,
};

// Not thread-safe: run(), and present() and destroy() from inside its poll,
// belong to one thread at a time. Labels are drawn by the window itself
// (owner-drawn statics), so a label can fill its column while its text
// wraps at the layout's width.
class Win32QrWindowToolkit final : public QrWindowToolkit {
 public:
  void run(const std::function<QrWindowContent(double dpi)>& describe,
           const std::function<bool()>& poll) override;
  void present() override;
  void destroy() override;

  struct Built;

 private:
  Built* built_ = nullptr;  // while run() runs
};

}  // namespace platform::win32
