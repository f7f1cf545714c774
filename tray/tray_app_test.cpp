#include "tray/tray_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tray/tray_test_pc.h"

namespace tray {
namespace {

using namespace std::chrono_literals;
using platform::StdStream;

constexpr const char* kPanel = "https://painel.example";

// A notification area without a display: run() hands the icon to the test's
// script, which plays the user's clicks, and ends when the script has called
// stop() (or throws what the script throws).
class FakeIcon final : public platform::TrayIcon {
 public:
  std::function<void(const platform::TrayIconSpec&)> script;
  int runs = 0;
  bool stopped = false;

  void run(const platform::TrayIconSpec& spec) override {
    ++runs;
    if (script) script(spec);
    if (!stopped) throw std::logic_error("the loop would run for ever");
  }
  void stop() override { stopped = true; }
};

// A window toolkit that builds the content for 96 pixels per inch and polls
// every millisecond until destroy().
class FakeToolkit final : public platform::QrWindowToolkit {
 public:
  void run(const std::function<platform::QrWindowContent(double)>& describe,
           const std::function<bool()>& poll) override {
    describe(96);
    while (poll()) std::this_thread::sleep_for(1ms);
  }
  void present() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++presents_;
  }
  void destroy() override {}
  int presents() {
    std::lock_guard<std::mutex> hold(mutex_);
    return presents_;
  }

 private:
  std::mutex mutex_;
  int presents_ = 0;
};

class FakeShell final : public platform::DesktopShell {
 public:
  std::vector<std::string> opened;
  int dpi_declarations = 0;
  std::optional<std::string> open_failure;

  platform::Status declare_system_dpi_aware() override {
    ++dpi_declarations;
    return platform::Status::failure("already set");
  }
  platform::Status open_address(std::string_view address) override {
    if (open_failure) return platform::Status::failure(*open_failure);
    opened.emplace_back(address);
    return platform::Status::ok();
  }
  platform::Status run_elevated(std::string_view program,
                                const std::vector<std::string>& arguments) override {
    if (elevation_failure) return platform::Status::failure(*elevation_failure);
    elevated.emplace_back(1, std::string(program));
    elevated.back().insert(elevated.back().end(), arguments.begin(), arguments.end());
    return platform::Status::ok();
  }

  std::vector<std::vector<std::string>> elevated;  // program, then arguments
  std::optional<std::string> elevation_failure;
};

struct TrayFixture : ::testing::Test, TrayPc {
  platform::TrayPlatform tray_platform(std::optional<std::string> username) {
    return {pc.files(), pc.streams(), pc.locale(),         shell,
            icon,       toolkit,      std::move(username), log_folder};
  }
  std::string console() { return pc.streams().console_text(StdStream::kOutput); }

  FakeIcon icon;
  FakeToolkit toolkit;
  FakeShell shell;
};

TEST_F(TrayFixture, AMonitoredAccountEndsAfterItsStartLine) {
  make_data("Child\n");
  auto platform = tray_platform("child");
  TrayApp app(platform, kPanel);
  EXPECT_EQ(app.main(), 0);
  EXPECT_EQ(console(), "[Tray] Arrancado para a conta 'child' (monitorizada=True).\n");
  EXPECT_EQ(icon.runs, 0);
  EXPECT_EQ(shell.dpi_declarations, 0);
}

TEST_F(TrayFixture, WithoutTheDatabaseNoAccountGetsTheIcon) {
  auto platform = tray_platform(std::nullopt);
  TrayApp app(platform, kPanel);
  EXPECT_EQ(app.main(), 0);
  EXPECT_EQ(console(), "[Tray] Arrancado para a conta '' (monitorizada=False).\n");
  EXPECT_EQ(icon.runs, 0);
}

TEST_F(TrayFixture, AParentGetsTheIconItsMenuOpensThePanelAndQuitClosesTheWindow) {
  make_data("Child\n");
  pc.set_user_ui_language(1046);
  auto platform = tray_platform("pai");
  TrayApp app(platform, kPanel);
  icon.script = [&](const platform::TrayIconSpec& spec) {
    EXPECT_EQ(spec.name, "parental_control");
    EXPECT_EQ(spec.tooltip, "Quillmoor — duplo clique para ver o QR");
    EXPECT_EQ(spec.image.width, 64);
    ASSERT_EQ(spec.menu.size(), 3u);
    EXPECT_EQ(spec.menu[0].text, "Mostrar QR");
    EXPECT_EQ(spec.menu[1].text, "Abrir painel");
    EXPECT_EQ(spec.menu[2].text, "Sair");
    spec.on_double_click();
    spec.menu[0].action();
    spec.menu[1].action();
    for (int i = 0; i < 5000 && toolkit.presents() < 2; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(toolkit.presents(), 2) << "the double click and the menu's item";
    EXPECT_EQ(app.qr_window().threads_started(), 1);
    spec.menu[2].action();
  };
  EXPECT_EQ(app.main(), 0);
  EXPECT_EQ(console(), "[Tray] Arrancado para a conta 'pai' (monitorizada=False).\n");
  EXPECT_EQ(shell.dpi_declarations, 1) << "declared, its failure ignored";
  EXPECT_EQ(shell.opened, (std::vector<std::string>{kPanel}));
  EXPECT_TRUE(icon.stopped);
  app.qr_window().wait_for_thread_end();
  EXPECT_TRUE(app.qr_window().queued_commands().empty()) << "quit taken";
}

TEST_F(TrayFixture, FailuresOfTheIconAndOfThePanelAreLoggedToTheAccountsOwnFile) {
  make_data("");
  pc.streams().set_present(StdStream::kOutput, false);
  shell.open_failure = "no browser";
  auto platform = tray_platform(std::nullopt);
  TrayApp app(platform, kPanel);
  icon.script = [&](const platform::TrayIconSpec& spec) {
    spec.menu[1].action();
    throw std::runtime_error("no notification area");
  };
  EXPECT_EQ(app.main(), 0);
  std::string log;
  ASSERT_TRUE(
      pc.files().read_file(pc.files().join(log_folder, "tray_stdout_unknown.log"), &log).is_ok());
  EXPECT_EQ(log,
            "[Tray] Arrancado para a conta '' (monitorizada=False).\n"
            "[Tray] Erro ao abrir o painel: no browser\n"
            "[Tray] Erro ao mostrar o ícone: no notification area\n");
}

TEST_F(TrayFixture, TheWindowShowsTheTextsTheQrCodeAndThePcCodeOfNow) {
  pc.set_user_ui_language(2070);
  ASSERT_TRUE(pc.files().write_file(paths.install_id_path, "PC-1234\r\n").is_ok());
  auto platform = tray_platform("pai");
  TrayApp app(platform, kPanel);
  platform::QrWindowContent content = app.describe_qr_window(144);
  EXPECT_EQ(content.layout.qr_size, 315);
  EXPECT_EQ(content.qr.width, 315);
  EXPECT_EQ(content.qr.height, 315);
  EXPECT_EQ(content.qr.channels, 3);
  EXPECT_EQ(content.title, "Quillmoor no telemóvel");
  EXPECT_EQ(content.address, "painel.example");
  EXPECT_EQ(content.android_heading, "Android (Chrome)");
  EXPECT_EQ(content.iphone_heading, "iPhone (Safari)");
  EXPECT_EQ(content.code, "Código deste PC: PC-1234");
  EXPECT_EQ(content.show_code_button, "") << "no button while the code is shown";
  EXPECT_FALSE(content.show_code);
  EXPECT_EQ(content.close_button, "Fechar");
  EXPECT_EQ(content.open_panel_button, "Abrir painel");
  EXPECT_EQ(content.icon.width, 64);
  const platform::WindowPosition corner = content.place(800, 600, 1000, 700);
  EXPECT_EQ(corner.x, -100);
  EXPECT_EQ(corner.y, 0);
  content.open_panel();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{kPanel}));

  ASSERT_TRUE(pc.files().write_file(paths.install_id_path, "PC-5678").is_ok());
  pc.set_user_ui_language(1033);
  content = app.describe_qr_window(96);
  EXPECT_EQ(content.layout.qr_size, 210);
  EXPECT_EQ(content.code, "This PC's code: PC-5678") << "a window built later reads the file again";
}

TEST_F(TrayFixture, ACodeThisAccountCannotReadGivesWayToTheElevatedSetup) {
  auto platform = tray_platform("pai");
  TrayApp app(platform, kPanel);
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::uint16_t langid;
    const char* button;
  } cases[] = {
      {"an administrator's file",
       [&] {
         ASSERT_TRUE(pc.files().write_file(paths.install_id_path, "PC-1234").is_ok());
         pc.files().fail_next(platform::sim::SimFileOp::kRead, "Access is denied.");
       },
       2070, "Mostrar código"},
      {"no file yet", [&] { (void)pc.files().delete_file(paths.install_id_path); }, 1033,
       "Show code"},
      {"a blank file",
       [&] { ASSERT_TRUE(pc.files().write_file(paths.install_id_path, " \r\n").is_ok()); }, 1046,
       "Mostrar código"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    pc.set_user_ui_language(c.langid);
    shell.elevated.clear();
    const platform::QrWindowContent content = app.describe_qr_window(96);
    EXPECT_EQ(content.code, "");
    EXPECT_EQ(content.show_code_button, c.button);
    ASSERT_TRUE(content.show_code);
    content.show_code();
    EXPECT_EQ(shell.elevated, (std::vector<std::vector<std::string>>{{"monitor", "--setup"}}));
  }
  EXPECT_EQ(console(), "");

  shell.elevation_failure = "ShellExecuteW: The operation was canceled by the user. (1223)";
  app.describe_qr_window(96).show_code();
  EXPECT_EQ(console(),
            "[Tray] Erro ao mostrar o código: ShellExecuteW: The operation was canceled by the "
            "user. (1223)\n");
}

}  // namespace
}  // namespace tray
