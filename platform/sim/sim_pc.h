// A simulated Windows PC: every facility of the platform layer, held in
// memory, recording every action the programs take on it. It has no network
// and no packet-diversion driver. Tests build a
// fresh one, drive it through its controls, and hand platform() to the code
// under test.
//
// SharedSimPc is the same PC's facilities over a machine shared through a
// folder, as `monitor` on Linux and the control tool use it.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_account_rights.h"
#include "platform/sim/sim_accounts.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_computer.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_file_system.h"
#include "platform/sim/sim_folder_security.h"
#include "platform/sim/sim_https_client.h"
#include "platform/sim/sim_locale.h"
#include "platform/sim/sim_power.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_session_notifications.h"
#include "platform/sim/sim_sessions.h"
#include "platform/sim/sim_shared_state.h"
#include "platform/sim/sim_state.h"
#include "platform/sim/sim_std_streams.h"
#include "platform/sim/sim_tool_runner.h"
#include "platform/sim/sim_version_resources.h"
#include "platform/steady_clock.h"
#include "platform/unavailable_diverter.h"

namespace platform::sim {

// The facilities of one machine, over the state `State` it lives in. In a
// shared state the recorder also writes the state's action log.
template <typename State>
class SimFacilities {
 public:
  template <typename... StateArgs>
  explicit SimFacilities(StateArgs&&... state_args)
      : state_(std::forward<StateArgs>(state_args)...),
        clock_(state_),
        recorder_(clock_, action_log()),
        power_(state_, recorder_),
        sessions_(state_, recorder_),
        session_notifications_(state_, shared_folder()),
        accounts_(state_),
        account_rights_(state_, recorder_),
        locale_(state_),
        registry_(state_, recorder_),
        hosts_file_(state_, recorder_),
        network_adapters_(state_, recorder_),
        tools_(state_, recorder_),
        processes_(state_, recorder_),
        version_resources_(state_),
        computer_(state_, recorder_),
        clipboard_(state_, recorder_),
        message_boxes_(state_, recorder_) {}
  SimFacilities(const SimFacilities&) = delete;
  SimFacilities& operator=(const SimFacilities&) = delete;

  State& state() { return state_; }
  SimClock& clock() { return clock_; }
  SimRecorder& recorder() { return recorder_; }
  SimPower& power() { return power_; }
  SimSessions& sessions() { return sessions_; }
  SimSessionNotifications& session_notifications() { return session_notifications_; }
  SimAccounts& accounts() { return accounts_; }
  SimAccountRights& account_rights() { return account_rights_; }
  SimLocale& locale() { return locale_; }
  SimRegistry& registry() { return registry_; }
  SimHostsFile& hosts_file() { return hosts_file_; }
  SimNetworkAdapters& network_adapters() { return network_adapters_; }
  SimToolRunner& tools() { return tools_; }
  SimProcesses& processes() { return processes_; }
  SimVersionResources& version_resources() { return version_resources_; }
  SimComputer& computer() { return computer_; }
  SimClipboard& clipboard() { return clipboard_; }
  SimMessageBoxes& message_boxes() { return message_boxes_; }

 protected:
  SharedSimState* action_log() {
    if constexpr (std::is_same_v<State, SharedSimState>) {
      return &state_;
    } else {
      return nullptr;
    }
  }
  std::string shared_folder() {
    if constexpr (std::is_same_v<State, SharedSimState>) {
      return state_.folder();
    } else {
      return {};
    }
  }

  State state_;
  SimClock clock_;
  SimRecorder recorder_;
  SimPower power_;
  SimSessions sessions_;
  SimSessionNotifications session_notifications_;
  SimAccounts accounts_;
  SimAccountRights account_rights_;
  SimLocale locale_;
  SimRegistry registry_;
  SimHostsFile hosts_file_;
  SimNetworkAdapters network_adapters_;
  SimToolRunner tools_;
  SimProcesses processes_;
  SimVersionResources version_resources_;
  SimComputer computer_;
  SimClipboard clipboard_;
  SimMessageBoxes message_boxes_;
};

class SimPc : public SimFacilities<MemorySimState> {
 public:
  // A new machine whose clock stands at `start` until moved. Its message
  // boxes are answered with OK as soon as they are shown, so a test on one
  // thread never waits; message_boxes().set_answer_at_once(false) makes them
  // wait for close_message_box().
  explicit SimPc(double start = SimClock::kDefaultStart)
      : files_(clock_, recorder_),
        folder_security_(files_),
        streams_(files_, recorder_),
        platform_{files_,
                  folder_security_,
                  clock_,
                  steady_clock_,
                  streams_,
                  sessions_,
                  session_notifications_,
                  accounts_,
                  account_rights_,
                  locale_,
                  registry_,
                  hosts_file_,
                  network_adapters_,
                  tools_,
                  processes_,
                  version_resources_,
                  power_,
                  computer_,
                  clipboard_,
                  message_boxes_,
                  https_,
                  diverter_,
                  setting_overrides_} {
    clock_.set_now(start);
    message_boxes_.set_answer_at_once(true);
  }

  Platform& platform() { return platform_; }
  SimFileSystem& files() { return files_; }
  SimFolderSecurity& folder_security() { return folder_security_; }
  SimStdStreams& streams() { return streams_; }

  // What a person does at the PC (SimMachine's controls); none is recorded.
  // The session controls' notifications reach the windows at once.
  std::uint32_t log_on(const std::string& user, bool remote = false) {
    return notifying([&](SimMachine& m) { return m.log_on(user, remote); });
  }
  // Starts or stops the services that registration for session
  // notifications needs (SimMachine::session_services_ready).
  void set_session_services_ready(bool ready) {
    notifying([ready](SimMachine& m) { return m.session_services_ready = ready; });
  }
  bool log_off(std::uint32_t id) {
    return notifying([id](SimMachine& m) { return m.log_off(id); });
  }
  bool disconnect(std::uint32_t id) {
    return notifying([id](SimMachine& m) { return m.disconnect(id); });
  }
  bool reconnect(std::uint32_t id) {
    return notifying([id](SimMachine& m) { return m.reconnect(id); });
  }
  bool lock(std::uint32_t id) {
    return notifying([id](SimMachine& m) { return m.lock(id); });
  }
  bool unlock(std::uint32_t id) {
    return notifying([id](SimMachine& m) { return m.unlock(id); });
  }
  void add_session(std::uint32_t id, std::string station, SessionState state, std::string user) {
    state_.run([&](SimMachine& m) { m.add_session(id, station, state, user); });
  }
  void add_account(std::string name, std::optional<std::string> full_name = std::nullopt,
                   bool local = true, bool admin = false) {
    state_.run([&](SimMachine& m) { m.add_account(name, full_name, local, admin); });
  }
  bool set_full_name(const std::string& name, std::optional<std::string> full_name) {
    return state_.run([&](SimMachine& m) { return m.set_full_name(name, full_name); });
  }
  bool remove_account(const std::string& name) {
    return state_.run([&](SimMachine& m) { return m.remove_account(name); });
  }
  // SimMachine::change_time_zone(): false when `as_user` lacks the right.
  bool change_time_zone(int minutes, const std::optional<std::string>& as_user = std::nullopt) {
    return state_.run([&](SimMachine& m) { return m.change_time_zone(minutes, as_user); });
  }
  // The SIDs that hold `right` now.
  std::vector<std::string> right_holders(const std::string& right) {
    return state_.run([&](SimMachine& m) {
      const auto found = m.account_rights.find(right);
      return found == m.account_rights.end() ? std::vector<std::string>() : found->second;
    });
  }
  void set_system_ui_language(std::optional<std::uint16_t> langid) {
    state_.run([langid](SimMachine& m) { m.system_ui_language = langid; });
  }
  void set_user_ui_language(std::optional<std::uint16_t> langid) {
    state_.run([langid](SimMachine& m) { m.user_ui_language = langid; });
  }
  void fail_next(const SimFailure& failure, int count = 1) {
    state_.run([&](SimMachine& m) { m.fail_next(failure, count); });
  }
  std::vector<SimSession> sessions_snapshot() {
    return state_.run([](SimMachine& m) { return m.sessions; });
  }
  std::uint32_t start_process(const std::string& user, const std::string& image,
                              double busy_rate = 0,
                              std::optional<std::string> command_line = std::nullopt,
                              std::optional<std::string> executable_path = std::nullopt,
                              bool is_protected = false) {
    return state_.run([&](SimMachine& m) {
      return m.start_process(user, image, busy_rate, command_line, executable_path, is_protected);
    });
  }
  bool end_process(std::uint32_t pid) {
    return state_.run([pid](SimMachine& m) { return m.end_process(pid); });
  }
  bool set_process_busy(std::uint32_t pid, double rate) {
    return state_.run([=](SimMachine& m) { return m.set_process_busy(pid, rate); });
  }
  bool set_process_cpu(std::uint32_t pid, std::int64_t cpu_100ns) {
    return state_.run([=](SimMachine& m) { return m.set_process_cpu(pid, cpu_100ns); });
  }
  void set_version_resource(const std::string& path, SimVersionResource resource) {
    state_.run([&](SimMachine& m) { m.set_version_resource(path, std::move(resource)); });
  }
  bool remove_version_resource(const std::string& path) {
    return state_.run([&](SimMachine& m) { return m.remove_version_resource(path); });
  }
  // The processes in start order, as they stand.
  std::vector<SimProcess> processes_snapshot() {
    return state_.run([](SimMachine& m) { return m.processes; });
  }
  std::optional<std::string> clipboard_text() {
    return state_.run([](SimMachine& m) { return m.clipboard_text; });
  }
  void set_clipboard_text(std::optional<std::string> text) {
    state_.run([&](SimMachine& m) { m.clipboard_text = std::move(text); });
  }
  // The open message boxes, oldest first.
  std::vector<SimMessageBox> message_boxes_snapshot() {
    return state_.run([](SimMachine& m) { return m.message_boxes; });
  }
  // Closes box `id` with OK, or the oldest open one; false when there is none.
  bool close_message_box(std::optional<std::uint32_t> id = std::nullopt) {
    return state_.run([id](SimMachine& m) { return m.close_message_box(id); });
  }

 private:
  template <typename F>
  auto notifying(F&& control) -> std::invoke_result_t<F&, SimMachine&> {
    auto result = state_.run(std::forward<F>(control));
    session_notifications_.machine_changed();
    return result;
  }

  SimFileSystem files_;
  SimFolderSecurity folder_security_;
  SimStdStreams streams_;
  RealSteadyClock steady_clock_;
  SimHttpsClient https_;
  // The packet-diversion driver is not installed on the simulated PC.
  UnavailableDiverter diverter_{"WinDivert.dll", "o PC simulado não desvia pacotes"};
  SettingOverrides setting_overrides_;
  Platform platform_;
};

// The facilities of the machine in `folder` (see SharedSimState), whose
// recorder also writes the folder's action log. Files and standard streams
// are the host's own, so it has none.
class SharedSimPc : public SimFacilities<SharedSimState> {
 public:
  explicit SharedSimPc(std::string folder) : SimFacilities(std::move(folder)) {}
};

}  // namespace platform::sim
