// The simulated PC's machine as plain data: its logon sessions, processes,
// local accounts, the version resources of its executables, display
// languages, clock settings, whether it is on, and the failures waiting to
// be injected into the next calls. The facilities read and change it through
// a SimState; the control members below are what a test or the control tool
// does to the PC, as a person at it would, and are never recorded.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/account_rights.h"
#include "platform/session_notifications.h"
#include "platform/sessions.h"
#include "platform/sim/sim_network.h"
#include "platform/version_resources.h"

namespace platform::sim {

// Monday 2026-03-02 08:00:00 UTC.
inline constexpr double kDefaultStart = 1772438400.0;
// Portuguese (Portugal).
inline constexpr std::uint16_t kDefaultUiLanguage = 0x0816;

// Every call of the machine's facilities that can be made to fail, and how
// it then fails. The tool operations concern one program each.
enum class SimOp {
  kEnumerateSessions,        // Sessions::enumerate_sessions: nullopt
  kQueryUserName,            // Sessions::query_user_name: nullopt
  kDisconnectSession,        // Sessions::disconnect_session: false
  kSendMessage,              // Sessions::send_message: false
  kInitializeCom,            // Accounts::initialize_com: a failure
  kQueryLocalUserAccounts,   // Accounts::query_local_user_accounts: a failure, no accounts
  kSystemDefaultUiLanguage,  // Locale::system_default_ui_language: nullopt
  kUserDefaultUiLanguage,    // Locale::user_default_ui_language: nullopt
  kFillRandom,               // Computer::fill_random: a failure
  kSetThreadExecutionState,  // Power::set_thread_execution_state: 0, the state unchanged
  kOpenProcess,              // Processes::read_process_times: nullopt, as for a process that ended
  kQueryProcesses,           // Processes::query_processes_named: a failure, no instances
  kLoadVersionResource,      // VersionResources::load: nullptr, as for a file without one
  kToolStart,                // ToolRunner::run of the program: not started
  kToolExit,           // ToolRunner::run or a line of the program: exit 1, having done nothing
  kToolHang,           // ToolRunner::run or a line of the program: ended at its limit
  kCreateRegistryKey,  // Registry::create_key: access denied, no key
  kSetRegistryValue,   // RegistryKey::set_string or set_dword: access denied, unchanged
  kCommandLineStart,   // ToolRunner::run_command_line of a line of the program: cmd.exe not started
  kReadHostsFile,      // HostsFile::read: access denied
  kWriteHostsFile,     // HostsFile::write: access denied, unchanged
  kReadAdapters,       // NetworkAdapters::up_adapters_dns: a failure, no adapters
  kRegisterSessionNotification,  // SessionNotificationWindow::register_for_all_sessions: false
  kCreateSessionWindow,          // SessionNotifications::create_window: a failure
  kOpenClipboard,                // Clipboard::open: a failure, as while another program holds it
  kEmptyClipboard,               // Clipboard::empty: a failure, the clipboard unchanged
  kSetClipboardData,             // Clipboard::set_unicode_text: a failure, the clipboard unchanged
  kCloseClipboard,               // Clipboard::close: a failure (the clipboard is left closed)
  kMessageBox,                   // MessageBoxes::show: 0 at once, no box shown
  kOpenAddress,                  // DesktopShell::open_address: a failure, no browser opened
  kRunElevated,          // DesktopShell::run_elevated: a failure, as when the consent is refused
  kOpenLsaPolicy,        // AccountRights::open_policy: access denied, no policy
  kRemoveAccountRights,  // RightsPolicy::remove_account_right: access denied, unchanged
  kListProcesses,        // Processes::list_processes: a failure, no processes
  kTerminateProcess,     // Processes::terminate_process: false, the process runs on
  kSuspend,              // Power::suspend: a failure, the PC stays on
  kAddAccountRights,     // RightsPolicy::add_account_right: access denied, unchanged
  kReadRegistry,         // Registry::key_exists or read_value: access denied
  kDeleteRegistry,       // Registry::delete_value or delete_key_if_empty: access denied, unchanged
  kSetAdapterDns,        // NetworkAdapters::set_static_dns: access denied, unchanged
};

struct SimOpName {
  SimOp op;
  std::string_view name;  // stable: machine.json and `simctl fail` use it
  bool per_program;       // written "NAME:PROGRAM"
};

// Every SimOp, in its order, with its name.
inline constexpr SimOpName kSimOpNames[] = {
    {SimOp::kEnumerateSessions, "enumerate_sessions", false},
    {SimOp::kQueryUserName, "query_user_name", false},
    {SimOp::kDisconnectSession, "disconnect_session", false},
    {SimOp::kSendMessage, "send_message", false},
    {SimOp::kInitializeCom, "initialize_com", false},
    {SimOp::kQueryLocalUserAccounts, "query_local_user_accounts", false},
    {SimOp::kSystemDefaultUiLanguage, "system_default_ui_language", false},
    {SimOp::kUserDefaultUiLanguage, "user_default_ui_language", false},
    {SimOp::kFillRandom, "fill_random", false},
    {SimOp::kSetThreadExecutionState, "set_thread_execution_state", false},
    {SimOp::kOpenProcess, "open_process", false},
    {SimOp::kQueryProcesses, "query_processes", false},
    {SimOp::kLoadVersionResource, "load_version_resource", false},
    {SimOp::kToolStart, "tool_start", true},
    {SimOp::kToolExit, "tool", true},
    {SimOp::kToolHang, "tool_hang", true},
    {SimOp::kCreateRegistryKey, "create_registry_key", false},
    {SimOp::kSetRegistryValue, "set_registry_value", false},
    {SimOp::kCommandLineStart, "command_line_start", true},
    {SimOp::kReadHostsFile, "read_hosts_file", false},
    {SimOp::kWriteHostsFile, "write_hosts_file", false},
    {SimOp::kReadAdapters, "read_adapters", false},
    {SimOp::kRegisterSessionNotification, "register_session_notification", false},
    {SimOp::kCreateSessionWindow, "create_session_window", false},
    {SimOp::kOpenClipboard, "open_clipboard", false},
    {SimOp::kEmptyClipboard, "empty_clipboard", false},
    {SimOp::kSetClipboardData, "set_clipboard_data", false},
    {SimOp::kCloseClipboard, "close_clipboard", false},
    {SimOp::kMessageBox, "message_box", false},
    {SimOp::kOpenAddress, "open_address", false},
    {SimOp::kRunElevated, "run_elevated", false},
    {SimOp::kOpenLsaPolicy, "open_lsa_policy", false},
    {SimOp::kRemoveAccountRights, "remove_account_rights", false},
    {SimOp::kListProcesses, "list_processes", false},
    {SimOp::kTerminateProcess, "terminate_process", false},
    {SimOp::kSuspend, "suspend", false},
    {SimOp::kAddAccountRights, "add_account_rights", false},
    {SimOp::kReadRegistry, "read_registry", false},
    {SimOp::kDeleteRegistry, "delete_registry", false},
    {SimOp::kSetAdapterDns, "set_adapter_dns", false},
};

namespace detail {

// True for a value that is one of the enumerators. The switch names every
// one, and -Wswitch makes a missing one an error.
constexpr bool is_sim_op(SimOp op) {
  switch (op) {
    case SimOp::kEnumerateSessions:
    case SimOp::kQueryUserName:
    case SimOp::kDisconnectSession:
    case SimOp::kSendMessage:
    case SimOp::kInitializeCom:
    case SimOp::kQueryLocalUserAccounts:
    case SimOp::kSystemDefaultUiLanguage:
    case SimOp::kUserDefaultUiLanguage:
    case SimOp::kFillRandom:
    case SimOp::kSetThreadExecutionState:
    case SimOp::kOpenProcess:
    case SimOp::kQueryProcesses:
    case SimOp::kLoadVersionResource:
    case SimOp::kToolStart:
    case SimOp::kToolExit:
    case SimOp::kToolHang:
    case SimOp::kCreateRegistryKey:
    case SimOp::kSetRegistryValue:
    case SimOp::kCommandLineStart:
    case SimOp::kReadHostsFile:
    case SimOp::kWriteHostsFile:
    case SimOp::kReadAdapters:
    case SimOp::kRegisterSessionNotification:
    case SimOp::kCreateSessionWindow:
    case SimOp::kOpenClipboard:
    case SimOp::kEmptyClipboard:
    case SimOp::kSetClipboardData:
    case SimOp::kCloseClipboard:
    case SimOp::kMessageBox:
    case SimOp::kOpenAddress:
    case SimOp::kRunElevated:
    case SimOp::kOpenLsaPolicy:
    case SimOp::kRemoveAccountRights:
    case SimOp::kListProcesses:
    case SimOp::kTerminateProcess:
    case SimOp::kSuspend:
    case SimOp::kAddAccountRights:
    case SimOp::kReadRegistry:
    case SimOp::kDeleteRegistry:
    case SimOp::kSetAdapterDns:
      return true;
  }
  return false;
}

// True when kSimOpNames has one row per SimOp, in order, with distinct names
// free of ':', and no enumerator comes after its last row.
constexpr bool sim_op_names_are_complete() {
  for (std::size_t i = 0; i < std::size(kSimOpNames); ++i) {
    const SimOpName& row = kSimOpNames[i];
    if (row.op != static_cast<SimOp>(i) || row.name.empty()) return false;
    if (row.name.find(':') != std::string_view::npos) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSimOpNames[j].name == row.name) return false;
    }
  }
  return !is_sim_op(static_cast<SimOp>(std::size(kSimOpNames)));
}

}  // namespace detail

static_assert(detail::sim_op_names_are_complete(),
              "kSimOpNames needs one row per SimOp, in order, with a distinct name");

constexpr const SimOpName& sim_op_name(SimOp op) {
  return kSimOpNames[static_cast<std::size_t>(op)];
}

// The name by which the simulated PC knows the program `path`: its file
// name without folder and ".exe", in lower case:
// "C:\Windows\System32\TSDISCON.EXE" is "tsdiscon".
std::string tool_name(std::string_view path);
// True when `name` is not empty and tool_name() leaves it as it is: the form
// in which a failure names a program.
bool is_tool_name(std::string_view name);

// One failure to inject: an operation, with the program for a tool
// operation. The constructors throw std::invalid_argument for a tool
// operation without a program, a program given to another operation, or a
// program that is not is_tool_name(), which no call would ever take.
class SimFailure {
 public:
  SimFailure(SimOp op);  // implicit, so that fail_next(SimOp::kSendMessage) reads well
  SimFailure(SimOp op, std::string_view program);

  SimOp op() const { return op_; }
  const std::string& program() const { return program_; }  // empty but for a tool operation

  auto operator<=>(const SimFailure&) const = default;

 private:
  SimOp op_;
  std::string program_;
};

// "send_message", "tool:tsdiscon".
std::string failure_name(const SimFailure& failure);
// The failure of that name; nullopt for any other text.
std::optional<SimFailure> failure_from_name(std::string_view name);

// "Active", "Disconnected", ...: the WTS_CONNECTSTATE_CLASS names without
// their "WTS" prefix.
std::string_view session_state_name(SessionState state);
std::optional<SessionState> session_state_from_name(std::string_view name);

struct SimSession {
  std::uint32_t id = 0;
  std::string station;  // the win-station name: "Console", "RDP-Tcp#3", ...
  SessionState state = SessionState::kActive;
  std::string user;  // empty when no one is logged on
  // The lock screen is up; the session stays Active, as on Windows.
  bool locked = false;

  bool operator==(const SimSession&) const = default;
};

// A WM_WTSSESSION_CHANGE that the machine sent: its event code and session,
// numbered from 1 in the order the machine raised them.
struct SimSessionNotice {
  std::uint64_t sequence = 0;
  std::uint32_t event = 0;  // a SessionEvent
  std::uint32_t session_id = 0;

  bool operator==(const SimSessionNotice&) const = default;
};

struct SimAccount {
  std::string name;
  std::optional<std::string> full_name;
  bool local = true;   // false for a domain account, which WMI's LocalAccount query leaves out
  bool admin = false;  // a member of Administrators; every account is in Users

  bool operator==(const SimAccount&) const = default;
};

// Text compared ignoring ASCII letter case, as Windows compares file paths
// and image names; other bytes compare as they are.
bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);
struct AsciiCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Processor time counts in units of 100 nanoseconds, as GetProcessTimes does.
inline constexpr std::int64_t k100nsPerSecond = 10'000'000;

// The owner of the processes the system runs; its domain is "NT AUTHORITY",
// and its processes run in session 0.
inline constexpr std::string_view kSystemUser = "SYSTEM";

struct SimProcess {
  std::uint32_t pid = 0;
  std::string image;  // the image name: "explorer.exe"
  std::string user;   // the owner, without domain: "ana", or kSystemUser
  std::uint32_t session_id = 0;
  // Processor time: cpu_100ns at the simulated instant cpu_since, growing by
  // busy_rate processor-seconds per simulated second from then on.
  std::int64_t cpu_100ns = 0;
  double cpu_since = 0;
  double busy_rate = 0;
  std::optional<std::string> command_line;
  std::optional<std::string> executable_path;
  // Cannot be opened or terminated; WMI gives it no command line or path.
  bool is_protected = false;
  std::uint64_t memory_kb = 0;  // the task list's "Mem Usage"

  // The processor time used by the simulated instant `now`: it follows a
  // clock set back, but never below cpu_100ns.
  std::int64_t cpu_100ns_at(double now) const;

  bool operator==(const SimProcess&) const = default;
};

// An executable's version resource.
struct SimVersionResource {
  std::vector<VersionTranslation> translations;  // "\VarFileInfo\Translation", maybe empty
  // By sub-block path, such as "\StringFileInfo\040904b0\FileDescription";
  // looked up ignoring ASCII case, as VerQueryValueW does.
  std::map<std::string, std::string, AsciiCaseLess> strings;

  // The resource with one translation and its FileDescription.
  static SimVersionResource with_description(std::string description,
                                             VersionTranslation translation = {0x0409, 0x04b0});
  // "\StringFileInfo\040904b0\FileDescription" for that translation.
  static std::string description_path(VersionTranslation translation);

  bool operator==(const SimVersionResource&) const = default;
};

// A shutdown or restart that `shutdown /t N` scheduled for later.
struct SimScheduledShutdown {
  bool restart = false;
  double at = 0;  // the simulated instant it happens
  // The /c text, which Windows shows the signed-in users meanwhile.
  std::optional<std::string> comment;

  bool operator==(const SimScheduledShutdown&) const = default;
};

// A message box shown on the PC's desktop and not yet closed.
struct SimMessageBox {
  std::uint32_t id = 0;
  std::string title;
  std::string text;
  std::uint32_t style = 0;

  bool operator==(const SimMessageBox&) const = default;
};

// The simulated clock: it shows `base` at the real instant `real_base` and
// runs `rate` simulated seconds per real second; rate 0 stands still.
struct SimClockSettings {
  double base = kDefaultStart;
  double real_base = 0;
  double rate = 0;
  int utc_offset_minutes = 0;

  double now_at(double real_now) const { return base + (real_now - real_base) * rate; }
  // Makes the clock show `simulated` from the real instant `real_now` on.
  void rebase(double simulated, double real_now) {
    base = simulated;
    real_base = real_now;
  }

  bool operator==(const SimClockSettings&) const = default;
};

struct SimMachine {
  // Session 0 (services) and the RDP listener, the built-in accounts Windows
  // creates and the system's processes (System Idle Process, System,
  // Registry, smss.exe, ... svchost.exe), so that every enumeration has
  // entries to leave out.
  SimMachine();

  std::string host_name = "DESKTOP-FAMILIA";
  // Whether the programs run on the PC as SYSTEM or an elevated
  // administrator (the scheduled task, an uninstaller); false: as a
  // standard user.
  bool programs_admin = true;
  std::vector<SimSession> sessions;   // in id order
  std::vector<SimProcess> processes;  // in start order
  // By executable path, looked up ignoring ASCII case.
  std::map<std::string, SimVersionResource, AsciiCaseLess> version_resources;
  std::vector<SimAccount> accounts;  // in the order WMI returns them
  // The holders of each right the local policy knows, by right name: SIDs
  // in text form. Windows' default: the time-zone right for the
  // Administrators and the Users.
  std::map<std::string, std::vector<std::string>> account_rights = {
      {std::string(kTimeZoneRight), {std::string(kAdministratorsSid), std::string(kUsersSid)}}};
  std::optional<std::uint16_t> system_ui_language = kDefaultUiLanguage;  // nullopt: the call fails
  std::optional<std::uint16_t> user_ui_language = kDefaultUiLanguage;
  std::map<SimFailure, int> failures;  // how many of the next calls fail, each above 0
  SimClockSettings clock;
  std::uint32_t next_session_id = 1;
  std::uint32_t next_pid = 4;  // pids are multiples of 4, as on Windows
  // While the PC is off, the simulated instant it went off.
  std::optional<double> off_since;
  int boot_count = 1;  // its first start, and one more at every restart and power-on
  int suspend_count = 0;
  std::optional<SimScheduledShutdown> scheduled_shutdown;
  // Registry, firewall, adapters, hosts file (sim_network.h).
  SimNetwork network;
  // The latest session notifications, oldest first, at most
  // kKeptSessionNotices of them; notices_raised counts every one ever raised.
  std::vector<SimSessionNotice> session_notices;
  std::uint64_t notices_raised = 0;
  // Whether the services a window's registration for session notifications
  // needs have started (the event Global\TermSrvReadyEvent is set); until
  // they have, every registration fails, as early at boot.
  bool session_services_ready = true;
  static constexpr std::size_t kKeptSessionNotices = 64;
  std::optional<std::string> clipboard_text;  // nullopt: the clipboard holds no text
  std::vector<SimMessageBox> message_boxes;   // open, oldest first
  std::uint32_t next_message_box_id = 1;
  // The notification area (not kept in machine.json): its taskbar
  // broadcasts "TaskbarCreated" at taskbar_created_at (simulated seconds)
  // and refuses icons before taskbar_accepts_from, as at logon while the
  // desktop starts, or when a taskbar restarted for a new DPI is still
  // busy. The names of the icons it shows, in the order added.
  double taskbar_created_at = 0;
  double taskbar_accepts_from = 0;
  int taskbar_starts = 1;  // one more at every restart
  std::vector<std::string> tray_icons;

  // The taskbar restarts: its icons go at once; the new one broadcasts
  // "TaskbarCreated" at `created_at` and takes icons from `accepts_from`.
  void restart_taskbar(double created_at, double accepts_from) {
    tray_icons.clear();
    ++taskbar_starts;
    taskbar_created_at = created_at;
    taskbar_accepts_from = accepts_from;
  }

  // What the clock shows now.
  double simulated_now() const;

  // The controls of sessions raise the notifications Windows sends: a
  // connection to the console (1) or from a remote terminal (3), a
  // disconnection from either (2, 4), a logon (5), a logoff (6), a lock (7)
  // and an unlock (8).
  //
  // Logs `user` on and returns the session's id. A Disconnected session of
  // the user is reconnected (Active, same id; a connection); otherwise a new
  // Active session is made, at "Console", or at "RDP-Tcp#<id>" when remote
  // (a connection, then a logon). A local log-on takes the console: another
  // session Active there becomes Disconnected (a console disconnection,
  // first). A user already Active at the console who logs on there again
  // keeps that session, unlocking it when it was locked. A new session
  // starts its system processes (csrss.exe, winlogon.exe) and the user's
  // shell, explorer.exe.
  std::uint32_t log_on(const std::string& user, bool remote = false);
  // Each returns false, changing nothing, when there is no such session.
  // Logging off ends the session's processes.
  bool log_off(std::uint32_t id);
  // An Active or Connected session becomes Disconnected, its user still
  // logged on; a session in another state is left as it is, unnotified.
  bool disconnect(std::uint32_t id);
  // Active; at the console, as log_on(). A session already Active is left
  // as it is, unnotified.
  bool reconnect(std::uint32_t id);
  // Puts up or takes down the lock screen of a session, whatever its state;
  // one that already is so is left as it is, unnotified.
  bool lock(std::uint32_t id);
  bool unlock(std::uint32_t id);
  // Appends a notice, dropping the oldest beyond kKeptSessionNotices.
  void raise_notice(SessionEvent event, std::uint32_t session_id);
  // Adds or replaces a session as given, for cases log_on() never makes.
  void add_session(std::uint32_t id, std::string station, SessionState state, std::string user);
  SimSession* find_session(std::uint32_t id);

  // Starts a process of `user` and returns its pid: a kSystemUser process
  // in session 0, another in the user's Active session, else in one of her
  // Disconnected sessions. Its processor time starts at 0 now. Throws
  // std::invalid_argument for an empty image, a negative or non-finite
  // rate, or a user with no session.
  std::uint32_t start_process(const std::string& user, std::string image, double busy_rate = 0,
                              std::optional<std::string> command_line = std::nullopt,
                              std::optional<std::string> executable_path = std::nullopt,
                              bool is_protected = false);
  // Each returns false, changing nothing, when there is no such process.
  bool end_process(std::uint32_t pid);
  // From now on the process uses `rate` processor-seconds per simulated
  // second (0: idle); the time used so far stays. Throws
  // std::invalid_argument for a negative or non-finite rate.
  bool set_process_busy(std::uint32_t pid, double rate);
  // The process has used exactly `cpu_100ns` now, and goes on at its rate.
  bool set_process_cpu(std::uint32_t pid, std::int64_t cpu_100ns);
  SimProcess* find_process(std::uint32_t pid);
  const SimProcess* find_process(std::uint32_t pid) const;
  // "NT AUTHORITY" for kSystemUser's processes, the host name for the others'.
  std::string process_domain(const SimProcess& process) const;

  // Gives the file at `path` that resource, replacing the one it had under
  // any spelling of the path.
  void set_version_resource(const std::string& path, SimVersionResource resource);
  bool remove_version_resource(std::string_view path);  // false when it had none
  const SimVersionResource* find_version_resource(std::string_view path) const;

  // Adds an account, or replaces the one with the same name.
  void add_account(std::string name, std::optional<std::string> full_name = std::nullopt,
                   bool local = true, bool admin = false);
  // Each returns false when there is no such account.
  bool set_full_name(const std::string& name, std::optional<std::string> full_name);
  bool remove_account(const std::string& name);
  // The account of that name, compared ignoring ASCII case as Windows does;
  // null when there is none.
  const SimAccount* find_account(std::string_view name) const;

  // True when the account `user` holds `right`: when the Users hold it, or
  // when she is an administrator and the Administrators hold it. Throws
  // std::invalid_argument when there is no such account.
  bool user_holds_right(std::string_view user, std::string_view right) const;
  // Moves the PC to UTC offset `minutes` as `as_user` would, or as the
  // system itself without one; the clock's UTC time stays, local time moves.
  // False, changing nothing, when `as_user` lacks the time-zone right.
  // Throws std::invalid_argument when there is no such account or the
  // offset is not within a day.
  bool change_time_zone(int minutes, const std::optional<std::string>& as_user = std::nullopt);

  bool is_on() const { return !off_since; }
  // Turns the PC off now: every session ends with its processes, and a
  // scheduled shutdown is dropped. Does nothing to a PC that is off.
  void power_off();
  // Starts the PC, off or on (a restart): it comes up as a new machine
  // does, with no one logged on and the system's processes, keeping its
  // accounts, files' resources, languages, clock and failures.
  void boot();
  // Carries out the scheduled shutdown or restart once the clock has reached
  // its time. Every SimState runs it around each use of the machine, so no
  // one sees the PC on past that time.
  void settle_power();

  // Makes the next `count` calls fail as `failure` says; a count of 0 or
  // less clears it.
  void fail_next(const SimFailure& failure, int count = 1);
  // True, using up one injected failure, when this call must fail.
  bool take_failure(const SimFailure& failure);

  // Shows a message box and returns its id, never one used before.
  std::uint32_t open_message_box(std::string title, std::string text, std::uint32_t style);
  // Closes box `id`, or the oldest open one; false when there is no such box.
  bool close_message_box(std::optional<std::uint32_t> id = std::nullopt);
  bool is_message_box_open(std::uint32_t id) const;

  bool operator==(const SimMachine&) const = default;

 private:
  void take_console(std::uint32_t id);
  std::uint32_t add_process(SimProcess process);
  // The sessions and processes of a machine just started.
  void start_system();
};

// The machine as JSON text, and back; its failures are an object of failure
// names and counts, translations are [language, code page] pairs. Parsing throws std::runtime_error
// on text that is not such a machine, a failure of unknown name or a count below 1 included; fields
// it lacks keep their defaults.
std::string machine_to_json(const SimMachine& machine);
SimMachine machine_from_json(std::string_view text);

}  // namespace platform::sim
