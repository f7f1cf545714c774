// The simulated PC's machine as plain data: its logon sessions, local
// accounts, display languages, clock settings and the failures waiting to be
// injected into the next calls. The facilities read and change it through a
// SimState; the control members below are what a test or the control tool
// does to the PC, as a person at it would, and are never recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sessions.h"

namespace platform::sim {

// Monday 2026-03-02 08:00:00 UTC.
inline constexpr double kDefaultStart = 1772438400.0;
// Portuguese (Portugal).
inline constexpr std::uint16_t kDefaultUiLanguage = 0x0816;

// The names fail_next() takes, besides "tool:<program>".
inline constexpr std::string_view kFailureOperations[] = {
    "enumerate_sessions",
    "query_user_name",
    "disconnect_session",
    "send_message",
    "initialize_com",
    "query_local_user_accounts",
    "system_default_ui_language",
    "user_default_ui_language",
};
inline constexpr std::string_view kToolFailurePrefix = "tool:";
bool is_failure_operation(std::string_view name);

// "Active", "Disconnected", ...: the WTS_CONNECTSTATE_CLASS names without
// their "WTS" prefix.
std::string_view session_state_name(SessionState state);
std::optional<SessionState> session_state_from_name(std::string_view name);

struct SimSession {
  std::uint32_t id = 0;
  std::string station;  // the win-station name: "Console", "RDP-Tcp#3", ...
  SessionState state = SessionState::kActive;
  std::string user;  // empty when no one is logged on

  bool operator==(const SimSession&) const = default;
};

struct SimAccount {
  std::string name;
  std::optional<std::string> full_name;
  bool local = true;  // false for a domain account, which WMI's LocalAccount query leaves out

  bool operator==(const SimAccount&) const = default;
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
  // Session 0 (services) and the RDP listener, and the built-in accounts
  // Windows creates, so that every enumeration has entries to leave out.
  SimMachine();

  std::string host_name = "DESKTOP-FAMILIA";
  std::vector<SimSession> sessions;  // in id order
  std::vector<SimAccount> accounts;  // in the order WMI returns them
  std::optional<std::uint16_t> system_ui_language = kDefaultUiLanguage;  // nullopt: the call fails
  std::optional<std::uint16_t> user_ui_language = kDefaultUiLanguage;
  std::map<std::string, int> failures;  // operation -> how many of its next calls fail
  SimClockSettings clock;
  std::uint32_t next_session_id = 1;

  // Logs `user` on and returns the session's id. A Disconnected session of
  // the user is reconnected (Active, same id); otherwise a new Active
  // session is made, at "Console", or at "RDP-Tcp#<id>" when remote. A
  // local log-on takes the console: another session Active there becomes
  // Disconnected. A user already Active at the console who logs on there
  // again keeps that session.
  std::uint32_t log_on(const std::string& user, bool remote = false);
  // Each returns false, changing nothing, when there is no such session.
  bool log_off(std::uint32_t id);
  // An Active or Connected session becomes Disconnected, its user still
  // logged on; a session in another state is left as it is.
  bool disconnect(std::uint32_t id);
  bool reconnect(std::uint32_t id);  // Active; at the console, as log_on()
  // Adds or replaces a session as given, for cases log_on() never makes.
  void add_session(std::uint32_t id, std::string station, SessionState state, std::string user);
  SimSession* find_session(std::uint32_t id);

  // Adds an account, or replaces the one with the same name.
  void add_account(std::string name, std::optional<std::string> full_name = std::nullopt,
                   bool local = true);
  // Each returns false when there is no such account.
  bool set_full_name(const std::string& name, std::optional<std::string> full_name);
  bool remove_account(const std::string& name);

  // Makes the next `count` calls of `operation` fail.
  void fail_next(const std::string& operation, int count = 1);
  // True, using up one injected failure, when this call of `operation` must fail.
  bool take_failure(const std::string& operation);

  bool operator==(const SimMachine&) const = default;

 private:
  void take_console(std::uint32_t id);
};

// The machine as JSON text, and back. Parsing throws std::runtime_error on
// text that is not such a machine; fields it lacks keep their defaults.
std::string machine_to_json(const SimMachine& machine);
SimMachine machine_from_json(std::string_view text);

}  // namespace platform::sim
