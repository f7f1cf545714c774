#include "tray/tray_app.h"

#include <exception>
#include <utility>

#include "common/log.h"
#include "tray/account.h"
#include "tray/icon_image.h"
#include "tray/qr_image.h"
#include "tray/qr_layout.h"

namespace tray {

TrayApp::TrayApp(platform::TrayPlatform& platform, std::string panel_url)
    : platform_(platform),
      paths_(platform.files),
      panel_url_(std::move(panel_url)),
      qr_window_(
          platform.qr_window_toolkit, [this](double dpi) { return describe_qr_window(dpi); },
          [this](std::string_view line) { log_line(line); }) {
  redirect_tray_streams(platform_.streams, platform_.files, platform_.log_folder,
                        log_username(platform_.username_variable));
}

int TrayApp::main() {
  const std::string username = current_username(platform_.username_variable);
  const bool monitored = is_monitored_account(platform_.files, paths_, username);
  log_line("[Tray] Arrancado para a conta '" + username +
           "' (monitorizada=" + (monitored ? "True" : "False") + ").");
  if (monitored || !platform_.files.exists(paths_.db_path)) return 0;
  // A system that cannot be told keeps its default scaling; the window
  // still works.
  (void)platform_.shell.declare_system_dpi_aware();
  try {
    platform_.icon.run(make_icon());
  } catch (...) {
    log_line("[Tray] Erro ao mostrar o ícone: " + common::failure_text(std::current_exception()));
  }
  return 0;
}

platform::TrayIconSpec TrayApp::make_icon() {
  platform::TrayIconSpec spec;
  spec.name = "parental_control";
  spec.image = build_icon_image();
  spec.tooltip = text("tooltip");
  spec.menu = {{text("show_qr"), [this] { show_qr(); }},
               {text("open_panel"), [this] { open_panel(); }},
               {text("quit"), [this] { quit_icon(); }}};
  spec.on_double_click = [this] { show_qr(); };
  spec.on_refused = [this](const std::string& error) {
    log_line("[Tray] Aviso: a área de notificação recusou o ícone (" + error +
             "); nova tentativa durante 2 minutos.");
  };
  return spec;
}

void TrayApp::open_panel() {
  const platform::Status opened = platform_.shell.open_address(panel_url_);
  if (!opened.is_ok()) log_line("[Tray] Erro ao abrir o painel: " + opened.message());
}

void TrayApp::show_code() {
  const platform::Status started = platform_.shell.run_elevated("monitor", {"--setup"});
  if (!started.is_ok()) log_line("[Tray] Erro ao mostrar o código: " + started.message());
}

void TrayApp::show_qr() { qr_window_.show(); }

void TrayApp::quit_icon() {
  qr_window_.close();
  platform_.icon.stop();
}

platform::QrWindowContent TrayApp::describe_qr_window(double dpi) {
  platform::QrWindowContent content;
  content.layout = qr_layout(dpi);
  content.title = text("title");
  content.intro = text("intro");
  content.qr = build_qr_image(panel_url_, content.layout.qr_size);
  content.address = shown_address(panel_url_);
  content.android_heading = text("android_h");
  content.android_steps = text("android");
  content.iphone_heading = text("iphone_h");
  content.iphone_steps = text("iphone");
  if (const auto code = get_install_code(platform_.files, paths_)) {
    content.code = text("code", {{"code", *code}});
  } else {
    content.show_code_button = text("show_code");
    content.show_code = [this] { show_code(); };
  }
  content.close_button = text("close");
  content.open_panel_button = text("open_panel");
  content.icon = build_icon_image();
  content.open_panel = [this] { open_panel(); };
  content.place = centre_window;
  return content;
}

void TrayApp::log_line(std::string_view line) {
  std::string text = common::escape_log_text(line);
  text += '\n';
  platform_.streams.write(platform::StdStream::kOutput, text);
}

std::string TrayApp::text(std::string_view key, const TextValues& values) {
  return tr(platform_.locale, key, values);
}

}  // namespace tray
