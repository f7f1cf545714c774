// The QR window with Qt Widgets. Its widgets live on the main thread, where
// the QApplication is; run(), present() and destroy(), called on the window
// thread, have the work done there through QtMainThread and wait for it.
#pragma once

#include <memory>

#include "platform/linux/qt_main_thread.h"
#include "platform/tray_desktop.h"

namespace platform::linux_backend {

class QtQrWindowToolkit final : public QrWindowToolkit {
 public:
  explicit QtQrWindowToolkit(std::shared_ptr<QtMainThread> main_thread);
  ~QtQrWindowToolkit() override;

  // Also returns, without a failure, once the icon's loop has ended: the
  // window then went with the program.
  void run(const std::function<QrWindowContent(double dpi)>& describe,
           const std::function<bool()>& poll) override;
  void present() override;
  // Returns at once when the main loop has ended: the window went with it.
  void destroy() override;

  // The window of one run(); its widgets are touched on the main thread only.
  struct Window;

 private:
  std::shared_ptr<QtMainThread> main_thread_;
  // Shared with the loop's end hook, which releases a window left standing.
  std::shared_ptr<std::unique_ptr<Window>> window_;
};

}  // namespace platform::linux_backend
