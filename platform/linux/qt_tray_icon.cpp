#include "platform/linux/qt_tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/linux/qt_image.h"

namespace platform::linux_backend {
namespace {

// How long a notification area that is still starting is waited for.
constexpr int kTrayWaitMs = 5000;

std::string display_name() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

}  // namespace

void QtTrayIcon::run(const TrayIconSpec& spec) {
  // Qt ends the process when its platform cannot start, so a missing or
  // unreachable X display must fall back to a platform that always starts:
  // the failure is then reported like any other.
  const bool choose_platform = std::getenv("QT_QPA_PLATFORM") == nullptr;
  if (choose_platform) ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);

  QApplication app(argc_, argv_);
  QApplication::setQuitOnLastWindowClosed(false);
  // However run() leaves, the window thread's calls stop waiting, with the
  // QApplication still there for the widgets to be released.
  struct LoopEnd {
    QtMainThread& main_thread;
    ~LoopEnd() { main_thread.loop_ended(); }
  } loop_end{*main_thread_};
  if (choose_platform && QGuiApplication::platformName() != "xcb") {
    const std::string display = display_name();
    throw std::runtime_error(display.empty() ? "no display: DISPLAY is not set"
                                             : "cannot open the display '" + display + "'");
  }
  QElapsedTimer waited;
  waited.start();
  while (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (waited.elapsed() > kTrayWaitMs) {
      throw std::runtime_error("no notification area on the display '" + display_name() + "'");
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // A failure inside an action must not unwind through Qt: it ends the loop
  // and leaves run() with it.
  std::exception_ptr failure;
  const auto guarded = [&failure](const std::function<void()>& action) {
    if (!action) return;
    try {
      action();
    } catch (...) {
      if (!failure) failure = std::current_exception();
      QCoreApplication::exit(1);
    }
  };

  QMenu menu;
  for (const TrayMenuItem& item : spec.menu) {
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    QObject::connect(action, &QAction::triggered, &menu,
                     [&guarded, &item] { guarded(item.action); });
  }
  QSystemTrayIcon icon;
  icon.setIcon(to_qicon(spec.image));
  icon.setToolTip(QString::fromStdString(spec.tooltip));
  icon.setContextMenu(&menu);
  // Qt reports a single click as Trigger and the second click of a double
  // click as DoubleClick; the context menu is Qt's own.
  QObject::connect(&icon, &QSystemTrayIcon::activated, &icon,
                   [&guarded, &spec](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::DoubleClick) guarded(spec.on_double_click);
                   });

  main_thread_->loop_starting();
  icon.show();
  QApplication::exec();
  icon.hide();
  if (failure) std::rethrow_exception(failure);
}

void QtTrayIcon::stop() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(0);
}

}  // namespace platform::linux_backend
