// tray: the parents' tray companion, one instance in every logon session.
#include <cstdlib>

#include "common/panel_settings.h"
#include "platform/tray_desktop.h"
#include "tray/tray_app.h"

int main(int argc, char** argv) {
  const auto system = platform::make_tray_platform(argc, argv);
  tray::TrayApp app(system->platform(), common::compiled::PANEL_URL);
  const int code = app.main();
  // The QR window's thread is a background thread: it neither holds the
  // process open nor may outlive the objects it uses, so a process whose
  // window thread still runs ends here, at once, with it.
  if (app.qr_window().thread_running()) std::_Exit(code);
  return code;
}
