// The notification-area icon with Qt's QSystemTrayIcon, on X11 through the
// system tray protocol (XEmbed) of whatever notification area the desktop
// runs. Qt adds the icon again when that area restarts.
//
// The QApplication is made here, on the calling (main) thread, only when
// run() starts, so a program that ends before showing an icon never needs a
// display. Qt's own high-DPI scaling is switched off: the QR window scales
// its layout from the screen's DPI itself, as a system-DPI-aware Windows
// program does.
#pragma once

#include <memory>

#include "platform/linux/qt_main_thread.h"
#include "platform/tray_desktop.h"

namespace platform::linux_backend {

class QtTrayIcon final : public TrayIcon {
 public:
  // `argc` and `argv` are the program's, for the QApplication; they must
  // outlive this object.
  QtTrayIcon(int& argc, char** argv, std::shared_ptr<QtMainThread> main_thread)
      : argc_(argc), argv_(argv), main_thread_(std::move(main_thread)) {}

  // Throws std::runtime_error when there is no display, no notification
  // area appears within a few seconds, or an action failed (the loop then
  // ends with that failure).
  void run(const TrayIconSpec& spec) override;
  void stop() override;

 private:
  int& argc_;
  char** argv_;
  std::shared_ptr<QtMainThread> main_thread_;
};

}  // namespace platform::linux_backend
