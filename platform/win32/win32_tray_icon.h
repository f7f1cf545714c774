// The notification-area icon through Shell_NotifyIconW (NOTIFYICON_VERSION_4)
// on a hidden top-level window of its own class, which also hears the
// "TaskbarCreated" broadcast of a restarted taskbar (a message-only window
// would not).
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/tray_desktop.h"
#include "platform/tray_icon_retry.h"

namespace platform::win32 {

// The tooltip as NOTIFYICONDATAW holds it: at most 127 UTF-16 units, cut
// before a surrogate pair that would not fit whole.
std::u16string tray_tooltip_text(std::string_view tooltip);

class Win32TrayIcon final : public TrayIcon {
 public:
  // `retry` times the attempts after a refusal; a test shortens them.
  explicit Win32TrayIcon(TrayIconRetry retry = TrayIconRetry()) : retry_(retry) {}

  // A failure to make the window or the icon, a run of refused adds that
  // lasted its time (on a timer of the window and at "TaskbarCreated"), a
  // failure of the message loop, and an exception of an action, end run()
  // with std::runtime_error (an action's own exception is passed on as it
  // is) after the icon is removed and its window destroyed.
  void run(const TrayIconSpec& spec) override;
  // Any thread: the loop ends after the message being handled.
  void stop() override;

 private:
  const TrayIconRetry retry_;
  std::atomic<HWND> window_{nullptr};  // while run() runs
};

}  // namespace platform::win32
