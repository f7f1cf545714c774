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

#include "platform/sim/sim_tray_icon.h"
#include "platform/tray_icon_retry.h"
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

TEST_F(TrayFixture, ControlBytesOfTheAccountsNameAreWrittenEscaped) {
  auto platform = tray_platform("ana\x1b[2J\n[Tray] falso");
  TrayApp app(platform, kPanel);
  EXPECT_EQ(app.main(), 0);
  EXPECT_EQ(console(),
            "[Tray] Arrancado para a conta 'ana\\x1b[2J\\x0a[Tray] falso' (monitorizada=False).\n");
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

namespace tray {
namespace {

constexpr const char* kRefusal =
    "Shell_NotifyIconW(NIM_ADD): the notification area refused the icon";
const std::string kParentStart = "[Tray] Arrancado para a conta 'pai' (monitorizada=False).\n";
const std::string kRefusedLine =
    std::string("[Tray] Aviso: a área de notificação recusou o ícone (") + kRefusal +
    "); nova tentativa durante 2 minutos.\n";

// The tray with the simulated PC's own notification area, whose clock
// stands still but for the icon's waits, so two minutes pass at once.
struct SimIconFixture : ::testing::Test, TrayPc {
  SimIconFixture() { make_data(""); }

  // Runs the tray on a thread of its own until the machine has shown its
  // icon, and gives the simulated second of that add.
  double run_until_shown() {
    tray_thread = std::thread([this] { app.main(); });
    while (add_times().empty()) std::this_thread::sleep_for(1ms);
    return add_times().back();
  }
  void end() {
    icon.stop();
    tray_thread.join();
  }
  std::vector<double> add_times() {
    std::vector<double> times;
    for (const auto& action : pc.recorder().actions()) {
      if (action.kind == "notify_icon_add") times.push_back(action.time - start);
    }
    return times;
  }
  std::string console() { return pc.streams().console_text(StdStream::kOutput); }
  void restart_taskbar(double created_after, double accepts_after) {
    const double now = pc.clock().now();
    pc.state().run([&](platform::sim::SimMachine& m) {
      m.restart_taskbar(now + created_after, now + accepts_after);
    });
  }

  const double start = pc.clock().now();
  platform::sim::SimTrayIcon icon{pc.state(), pc.recorder(), pc.clock()};
  FakeToolkit toolkit;
  FakeShell shell;
  platform::TrayPlatform platform{pc.files(), pc.streams(), pc.locale(), shell,
                                  icon,       toolkit,      "pai",       log_folder};
  TrayApp app{platform, kPanel};
  std::thread tray_thread;
};

// At logon the desktop is still starting: the icon is tried every 5
// seconds and at "TaskbarCreated", which comes between two tries.
TEST_F(SimIconFixture, AnIconRefusedAtLogonIsAddedAtTaskbarCreated) {
  restart_taskbar(32, 32);
  EXPECT_EQ(run_until_shown(), 32);
  EXPECT_EQ(console(), kParentStart + kRefusedLine);
  end();
  EXPECT_EQ(console(), kParentStart + kRefusedLine) << "no failure once shown";
  EXPECT_EQ(pc.recorder().args_of("notify_icon_delete"),
            (std::vector<std::vector<std::string>>{{"parental_control"}}));
}

// A taskbar restarted for a new DPI broadcasts at once but takes icons only
// 12 seconds later: the re-add refused then is tried again every 5 seconds.
TEST_F(SimIconFixture, ARefusedReAddAfterTaskbarCreatedIsTriedAgain) {
  EXPECT_EQ(run_until_shown(), 0);
  EXPECT_EQ(console(), kParentStart);
  restart_taskbar(0, 12);
  while (add_times().size() < 2) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(add_times(), (std::vector<double>{0, 15}));
  EXPECT_EQ(console(), kParentStart + kRefusedLine);
  end();
}

// Tries at 0, 5, ..., 120 seconds, then the failure the tray reports.
TEST_F(SimIconFixture, AnIconRefusedForTwoMinutesIsReportedAndTheTrayEnds) {
  restart_taskbar(1000, 1000);
  EXPECT_EQ(app.main(), 0);
  EXPECT_EQ(pc.clock().now() - start, 120);
  EXPECT_EQ(console(),
            kParentStart + kRefusedLine + "[Tray] Erro ao mostrar o ícone: " + kRefusal + "\n");
  EXPECT_EQ(add_times(), std::vector<double>{});
}

TEST(TrayIconRetry, TriesEveryFiveSecondsForTwoMinutesAfterEachFirstRefusal) {
  using Next = platform::TrayIconRetry::Next;
  platform::TrayIconRetry retry;
  const struct {
    bool added;
    double now;
    Next next;
    double next_attempt_at;  // when waiting
    bool began_run;
  } steps[] = {
      {false, 100, Next::kWait, 105, true},  {false, 103, Next::kWait, 108, false},
      {false, 218, Next::kWait, 220, false}, {false, 220, Next::kGiveUp, 0, false},
      {true, 300, Next::kShown, 0, false},   {false, 400, Next::kWait, 405, true},
      {true, 401, Next::kShown, 0, false},   {false, 500, Next::kWait, 505, true},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(retry.after_attempt(step.added, step.now), step.next) << step.now;
    if (step.next == Next::kWait) {
      EXPECT_EQ(retry.next_attempt_at(), step.next_attempt_at) << step.now;
      EXPECT_EQ(retry.began_run(), step.began_run) << step.now;
    }
  }
}

}  // namespace
}  // namespace tray
