// The tray program over its desktop: what happens when it loads, its main,
// the notification icon with its menu, and what the QR window shows.
#pragma once

#include <string>
#include <string_view>

#include "common/data_paths.h"
#include "platform/tray_desktop.h"
#include "tray/qr_window.h"
#include "tray/texts.h"

namespace tray {

class TrayApp {
 public:
  // The program's load: fixes the log user name (USERNAME, or "unknown"),
  // points each missing standard stream at the account's own log file, and
  // makes the QR window, idle. `panel_url` is the parents' panel.
  TrayApp(platform::TrayPlatform& platform, std::string panel_url);

  // The account check and its start line; then, unless the account is
  // monitored or `monitor` has made no database yet, the icon until Quit.
  // Returns the exit code, 0 in every case.
  int main();

  // The icon "parental_control" with its tooltip and menu; texts are looked
  // up now, once. A refusal of the notification area that the icon will try
  // again logs "[Tray] Aviso: a área de notificação recusou o ícone ({error}); nova
  // tentativa durante 2 minutos.".
  platform::TrayIconSpec make_icon();
  void open_panel();
  // Starts `monitor --setup` of the tray's own folder as an administrator,
  // which shows the PC code and copies it; a failure is logged.
  void show_code();
  void show_qr();
  // Closes the QR window and ends the icon's loop.
  void quit_icon();

  // What a window built for `dpi` pixels per inch shows: the texts in the
  // language of now, the panel's QR code, and the PC code read now, or, when
  // this account cannot read it, the show-code button in its place.
  platform::QrWindowContent describe_qr_window(double dpi);

  QrWindow& qr_window() { return qr_window_; }

 private:
  void log_line(std::string_view line);
  std::string text(std::string_view key, const TextValues& values = {});

  platform::TrayPlatform& platform_;
  common::DataPaths paths_;
  std::string panel_url_;
  QrWindow qr_window_;
};

}  // namespace tray
