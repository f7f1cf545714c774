#include "tools/simctl/simctl.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_pc.h"

namespace simctl {
namespace {

using platform::sim::SharedSimPc;
using platform::sim::SimMachine;

// Wrong words on the command line: exit kUsageError.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A command that could not be carried out: exit kFailed.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage = R"(usage: simctl [--sim DIR] COMMAND [ARGS]
The simulated PC in DIR, or in PARENTAL_SIM_DIR (default /var/lib/parental-sim).

  init [--start "YYYY-MM-DD HH:MM:SS"] [--utc-offset MINUTES] [--rate R]
                                    a new machine (its action log emptied);
                                    default: real now, offset 0, rate 1
  logon USER [--remote]             prints the session id
  logoff ID|USER                    ends the session and its processes
  disconnect ID
  reconnect ID
  lock ID                           puts up the session's lock screen (it stays Active)
  unlock ID                         takes it down
                                    logon, logoff, disconnect, reconnect, lock and
                                    unlock send the session notifications Windows
                                    sends to the programs that registered for them
  sessions                          id, station, state, user, and "locked" when it
                                    is (tab-separated)
  add-account NAME [--full-name TEXT] [--domain] [--admin]
                                    --admin: a member of Administrators (every
                                    account is in Users)
  set-full-name NAME [TEXT]         without TEXT: no full name
  remove-account NAME
  accounts                          name, local|domain, full name (JSON or null),
                                    and "admin" for an administrator
  rights                            right, SID and group name of each holder of a
                                    right (tab-separated)
  time-zone MINUTES [--as USER]     moves the PC to that UTC offset as USER would
                                    (without --as: as the system); the clock's UTC
                                    time stays. USER needs SeTimeZonePrivilege:
                                    held by Users, or by Administrators and she is
                                    one; otherwise exit 1, "access denied"
  run USER IMAGE [--busy RATE] [--cmdline TEXT] [--path PATH | --no-path]
      [--description TEXT] [--protected] [--memory KB]
                                    starts a process in the user's session (SYSTEM:
                                    session 0) and prints its pid; RATE: processor-
                                    seconds per simulated second (default 0, idle);
                                    default path C:\Program Files\NAME\IMAGE;
                                    --description gives that file a version resource
                                    (translation 0409/04b0) with this FileDescription
  end PID                           ends a process
  busy PID RATE                     its new rate; 0: idle
  processes [USER]                  pid, user, session, image, CPU seconds, rate
  resource PATH [--translations LANG/CP,...|none] [--description TEXT]
      [--string SUB-BLOCK=TEXT]...  gives the file a version resource (default
                                    translation 0409/04b0; the description goes
                                    under the first, or 0409/04b0 with none)
  remove-resource PATH              the file has no version resource
  language [--system LANGID] [--user LANGID]
                                    LANGID: 0x0409, 1033, or none (the call fails)
  clock                             local time, epoch, rate, UTC offset
  clock set "YYYY-MM-DD HH:MM:SS"   local time
  clock advance SECONDS
  clock rate R                      simulated seconds per real second; 0 stops
  power                             state (on|off), off-since, boots, suspends, the
                                    scheduled shutdown or restart and its text
  power on | off                    starts an off PC (no one logged on), or turns it
                                    off at once (every session ends)
  session-services [ready|starting] whether the services that registration for session
                                    notifications needs have started (while starting,
                                    every registration fails), or starts or stops them
  programs [admin|standard]         whether the programs run on the PC as SYSTEM or an
                                    elevated administrator, or as a standard user
  fail OPERATION [COUNT]            the next COUNT calls fail (0: none); OPERATION below
  actions [--kind KIND] [--follow]  the action log, one JSON object a line
  clipboard                         the clipboard's text (nothing when it holds none)
  boxes                             the open message boxes, oldest first, one JSON
                                    object a line: id, title, text, style
  close-box [ID]                    closes box ID (default the oldest) with OK
  show                              the machine as JSON
  registry [KEY]                    key, value name, REG_SZ|REG_DWORD, data of every
                                    value under HKEY_LOCAL_MACHINE (under KEY and its
                                    subkeys), tab-separated
  registry KEY --string NAME=TEXT | --dword NAME=NUMBER
                                    sets a value, the key and its parents made when
                                    missing
  firewall                          name and settings of each firewall rule
  adapters                          name, status, DNS servers, static|automatic
  adapter NAME [--status Up|Disconnected|Disabled] [--automatic-dns A,B,...]
               [--static-dns A,B,...|none]
                                    changes an adapter, or adds one (Up, no servers);
                                    --static-dns none puts it back to automatic DNS
  hosts [--set FILE | --text TEXT | --remove]
                                    prints the hosts file as it is, or replaces it
                                    with FILE's bytes or TEXT, or deletes it
  dns-flushes                       how many times the DNS cache was flushed
)";

// The operations `fail` accepts, comma-separated.
std::string failure_operations() {
  std::string list;
  for (const platform::sim::SimOpName& row : platform::sim::kSimOpNames) {
    if (!list.empty()) list += ", ";
    list += row.name;
    if (row.per_program) list += ":PROGRAM";
  }
  return list;
}

// kUsage, then the operations of `fail`, wrapped.
const std::string& usage_text() {
  static const std::string text = [] {
    std::string all = kUsage;
    std::string line = "\nOPERATION of fail:";
    for (const platform::sim::SimOpName& row : platform::sim::kSimOpNames) {
      std::string word(" ");
      word.append(row.name);
      if (row.per_program) word.append(":PROGRAM");
      word.push_back(',');
      if (line.size() + word.size() > 78) {
        all.append(line).push_back('\n');
        line.assign(1, ' ');
      }
      line.append(word);
    }
    line.pop_back();  // the last comma
    all.append(line).push_back('\n');
    all +=
        "  tool_start:PROGRAM: the program cannot be started; tool:PROGRAM: it (or a cmd.exe\n"
        "  line of it) exits with 1, having done nothing;\n"
        "  tool_hang:PROGRAM: it (or a cmd.exe line of it) never ends, and is ended at its\n"
        "  time limit (30 s, a powershell line 60 s, on the PC's clock).\n"
        "  PROGRAM is named in lower case, without folder or .exe: tsdiscon.\n"
        "  open_process: a process reads as ended; query_processes: the WMI query\n"
        "  fails; list_processes: the process list fails; terminate_process: the\n"
        "  process is not ended; load_version_resource: the file reads as having none.\n"
        "  create_registry_key, set_registry_value, read_hosts_file, write_hosts_file:\n"
        "  access denied; command_line_start:PROGRAM: a cmd.exe line whose first word is\n"
        "  PROGRAM (netsh, powershell, ipconfig) cannot be started. read_adapters:\n"
        "  the adapters' DNS servers cannot be read.\n"
        "  register_session_notification: a window cannot register for session\n"
        "  notifications; create_session_window: its window cannot be created.\n"
        "  open_lsa_policy, remove_account_rights, add_account_rights: access denied;\n"
        "  suspend: the PC does not sleep. read_registry, delete_registry: access\n"
        "  denied; set_adapter_dns: an adapter's static DNS servers cannot be set.\n";
    return all;
  }();
  return text;
}

// The words after the command: "--name" options, taken first, then the
// positional words that are left.
class Words {
 public:
  explicit Words(std::vector<std::string> words) : words_(std::move(words)) {}

  bool flag(std::string_view name) {
    for (auto it = words_.begin(); it != words_.end(); ++it) {
      if (*it == name) {
        words_.erase(it);
        return true;
      }
    }
    return false;
  }

  std::optional<std::string> option(std::string_view name) {
    for (auto it = words_.begin(); it != words_.end(); ++it) {
      if (*it != name) continue;
      if (it + 1 == words_.end()) throw UsageError(std::string(name) + " needs a value");
      std::string value = *(it + 1);
      words_.erase(it, it + 2);
      return value;
    }
    return std::nullopt;
  }

  // The remaining words, at least `min` and at most `max` of them.
  std::vector<std::string> positionals(std::size_t min, std::size_t max) {
    for (const std::string& word : words_) {
      if (word.starts_with("--")) throw UsageError("unknown option " + word);
    }
    if (words_.size() < min) throw UsageError("missing argument");
    if (words_.size() > max) throw UsageError("unexpected argument " + words_[max]);
    return words_;
  }

 private:
  std::vector<std::string> words_;
};

template <typename T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  const char* end = text.data() + text.size();
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc() && !std::isfinite(value)) return std::nullopt;
  } else {
    result = std::from_chars(text.data(), end, value, base);
  }
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

template <typename T>
T number_or_usage(std::string_view text, const char* what) {
  const auto value = parse_number<T>(text);
  if (!value) throw UsageError(std::string("not ") + what + ": " + std::string(text));
  return *value;
}

std::uint32_t session_id(std::string_view text) {
  return number_or_usage<std::uint32_t>(text, "a session id");
}

double rate(std::string_view text) {
  const double value = number_or_usage<double>(text, "a rate");
  if (value < 0) throw UsageError("a rate cannot be negative");
  return value;
}

// "0x0409" or "1033", or "none" for a language whose call fails.
std::optional<std::uint16_t> langid(std::string_view text) {
  if (text == "none") return std::nullopt;
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const auto value =
      hex ? parse_number<std::uint32_t>(text.substr(2), 16) : parse_number<std::uint32_t>(text);
  if (!value || *value > 0xFFFF) throw UsageError("not a LANGID: " + std::string(text));
  return static_cast<std::uint16_t>(*value);
}

std::string langid_text(std::optional<std::uint16_t> value) {
  if (!value) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(*value));
  return text;
}

int utc_offset(std::string_view text) {
  const int minutes = number_or_usage<int>(text, "minutes");
  if (std::abs(minutes) > 24 * 60) throw UsageError("a UTC offset is within a day");
  return minutes;
}

platform::LocalTime local_time(std::string_view text) {
  const auto parsed = platform::sim::parse_local_time(text);
  if (!parsed) throw UsageError("not a local time \"YYYY-MM-DD HH:MM:SS\": " + std::string(text));
  return *parsed;
}

std::string json_text(const std::optional<std::string>& value) {
  return value
             ? nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
             : "null";
}

// One command's run: its words, where it writes, and the PC, opened only
// once the words have been checked.
class Command {
 public:
  Command(std::vector<std::string> words, std::string folder, std::ostream& out)
      : words_(std::move(words)), out_(out), folder_(std::move(folder)) {}

  Words& words() { return words_; }
  std::ostream& out() { return out_; }

  SharedSimPc& pc() {
    if (!pc_) pc_.emplace(folder_);
    return *pc_;
  }
  template <typename F>
  auto on_machine(F&& fn) {
    return pc().state().run(std::forward<F>(fn));
  }

 private:
  Words words_;
  std::ostream& out_;
  std::string folder_;
  std::optional<SharedSimPc> pc_;
};

void init(Command& c) {
  const auto start = c.words().option("--start");
  const auto offset = c.words().option("--utc-offset");
  const auto new_rate = c.words().option("--rate");
  c.words().positionals(0, 0);
  SimMachine machine = platform::sim::SharedSimState::new_running_machine();
  if (offset) machine.clock.utc_offset_minutes = utc_offset(*offset);
  if (start) {
    machine.clock.base =
        platform::sim::local_to_epoch(local_time(*start), machine.clock.utc_offset_minutes);
  }
  if (new_rate) machine.clock.rate = rate(*new_rate);
  c.pc().state().reset(machine);
}

void logon(Command& c) {
  const bool remote = c.words().flag("--remote");
  const std::string user = c.words().positionals(1, 1)[0];
  if (user.empty()) throw UsageError("a user name is not empty");
  c.out() << c.on_machine([&](SimMachine& m) {
    if (!m.is_on()) throw Failure("the PC is off (simctl power on starts it)");
    return m.log_on(user, remote);
  }) << "\n";
}

void logoff(Command& c) {
  const std::string who = c.words().positionals(1, 1)[0];
  const auto id = parse_number<std::uint32_t>(who);
  const bool done = c.on_machine([&](SimMachine& m) {
    if (id) return m.log_off(*id);
    std::vector<std::uint32_t> ids;
    for (const auto& s : m.sessions) {
      if (s.user == who) ids.push_back(s.id);
    }
    for (std::uint32_t each : ids) m.log_off(each);
    return !ids.empty();
  });
  if (!done) throw Failure("no session " + who);
}

void session_change(Command& c, bool (SimMachine::*change)(std::uint32_t)) {
  const std::string text = c.words().positionals(1, 1)[0];
  const std::uint32_t id = session_id(text);
  if (!c.on_machine([&](SimMachine& m) { return (m.*change)(id); })) {
    throw Failure("no session " + text);
  }
}

void sessions(Command& c) {
  c.words().positionals(0, 0);
  for (const auto& s : c.on_machine([](SimMachine& m) { return m.sessions; })) {
    c.out() << s.id << '\t' << s.station << '\t' << platform::sim::session_state_name(s.state)
            << '\t' << s.user << (s.locked ? "\tlocked" : "") << '\n';
  }
}

void add_account(Command& c) {
  const auto full_name = c.words().option("--full-name");
  const bool domain = c.words().flag("--domain");
  const bool admin = c.words().flag("--admin");
  const std::string name = c.words().positionals(1, 1)[0];
  c.on_machine([&](SimMachine& m) { m.add_account(name, full_name, !domain, admin); });
}

void set_full_name(Command& c) {
  const auto words = c.words().positionals(1, 2);
  std::optional<std::string> full_name;
  if (words.size() == 2) full_name = words[1];
  if (!c.on_machine([&](SimMachine& m) { return m.set_full_name(words[0], full_name); })) {
    throw Failure("no account " + words[0]);
  }
}

void remove_account(Command& c) {
  const std::string name = c.words().positionals(1, 1)[0];
  if (!c.on_machine([&](SimMachine& m) { return m.remove_account(name); })) {
    throw Failure("no account " + name);
  }
}

void accounts(Command& c) {
  c.words().positionals(0, 0);
  for (const auto& a : c.on_machine([](SimMachine& m) { return m.accounts; })) {
    c.out() << a.name << '\t' << (a.local ? "local" : "domain") << '\t' << json_text(a.full_name)
            << (a.admin ? "\tadmin" : "") << '\n';
  }
}

void rights(Command& c) {
  c.words().positionals(0, 0);
  for (const auto& [right, holders] :
       c.on_machine([](SimMachine& m) { return m.account_rights; })) {
    for (const std::string& sid : holders) {
      const std::string_view group = platform::sim::builtin_group_name(sid);
      c.out() << right << '\t' << sid << (group.empty() ? "" : "\t") << group << '\n';
    }
  }
}

void time_zone(Command& c) {
  const auto as_user = c.words().option("--as");
  const int minutes = utc_offset(c.words().positionals(1, 1)[0]);
  // A user of no account is refused by the machine.
  const bool changed =
      c.on_machine([&](SimMachine& m) { return m.change_time_zone(minutes, as_user); });
  if (!changed) {
    throw Failure("access denied: " + *as_user + " does not hold " +
                  std::string(platform::kTimeZoneRight));
  }
}

std::uint32_t pid(std::string_view text) { return number_or_usage<std::uint32_t>(text, "a pid"); }

// "0409/04b0": a language and a code page in hexadecimal.
platform::VersionTranslation translation(std::string_view text) {
  const auto slash = text.find('/');
  const auto half = [&](std::string_view part) {
    const auto value = parse_number<std::uint32_t>(part, 16);
    if (!value || *value > 0xFFFF || part.size() > 4) {
      throw UsageError("not a translation LANG/CP in hexadecimal: " + std::string(text));
    }
    return static_cast<std::uint16_t>(*value);
  };
  if (slash == std::string_view::npos) half("");
  return {half(text.substr(0, slash)), half(text.substr(slash + 1))};
}

void run_process(Command& c) {
  const auto busy = c.words().option("--busy");
  const auto command_line = c.words().option("--cmdline");
  const auto path = c.words().option("--path");
  const bool no_path = c.words().flag("--no-path");
  const auto description = c.words().option("--description");
  const bool is_protected = c.words().flag("--protected");
  const auto memory = c.words().option("--memory");
  const auto words = c.words().positionals(2, 2);
  const std::string& user = words[0];
  const std::string& image = words[1];
  if (user.empty() || image.empty()) throw UsageError("a user and an image name are not empty");
  if (no_path && (path || description)) {
    throw UsageError("--no-path takes neither --path nor --description");
  }
  const double busy_rate = busy ? rate(*busy) : 0;
  const std::optional<std::uint64_t> memory_kb =
      memory ? std::optional(number_or_usage<std::uint64_t>(*memory, "a size in KB"))
             : std::nullopt;
  std::optional<std::string> executable_path = path;
  if (!path && !no_path) {
    std::string stem = image;
    if (stem.size() > 4 && platform::sim::ascii_iequals(stem.substr(stem.size() - 4), ".exe")) {
      stem.resize(stem.size() - 4);
    }
    executable_path = "C:\\Program Files\\" + stem + "\\" + image;
  }
  c.out() << c.on_machine([&](SimMachine& m) {
    const std::uint32_t started =
        m.start_process(user, image, busy_rate, command_line, executable_path, is_protected);
    if (memory_kb) m.find_process(started)->memory_kb = *memory_kb;
    if (description) {
      m.set_version_resource(*executable_path,
                             platform::sim::SimVersionResource::with_description(*description));
    }
    return started;
  }) << "\n";
}

void end_process(Command& c) {
  const std::string text = c.words().positionals(1, 1)[0];
  const std::uint32_t id = pid(text);
  if (!c.on_machine([id](SimMachine& m) { return m.end_process(id); })) {
    throw Failure("no process " + text);
  }
}

void busy(Command& c) {
  const auto words = c.words().positionals(2, 2);
  const std::uint32_t id = pid(words[0]);
  const double new_rate = rate(words[1]);
  if (!c.on_machine([&](SimMachine& m) { return m.set_process_busy(id, new_rate); })) {
    throw Failure("no process " + words[0]);
  }
}

void processes(Command& c) {
  const auto words = c.words().positionals(0, 1);
  const auto [list, now] =
      c.on_machine([](SimMachine& m) { return std::pair(m.processes, m.simulated_now()); });
  for (const auto& p : list) {
    if (!words.empty() && p.user != words[0]) continue;
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "%.3f",
                  static_cast<double>(p.cpu_100ns_at(now)) /
                      static_cast<double>(platform::sim::k100nsPerSecond));
    c.out() << p.pid << '\t' << p.user << '\t' << p.session_id << '\t' << p.image << '\t' << cpu
            << '\t' << p.busy_rate << '\n';
  }
}

void resource(Command& c) {
  const auto translations = c.words().option("--translations");
  const auto description = c.words().option("--description");
  std::vector<std::string> strings;
  while (const auto text = c.words().option("--string")) strings.push_back(*text);
  const std::string path = c.words().positionals(1, 1)[0];
  if (path.empty()) throw UsageError("a path is not empty");
  platform::sim::SimVersionResource made;
  if (!translations) {
    made.translations = {{0x0409, 0x04b0}};
  } else if (*translations != "none") {
    std::string_view list = *translations;
    for (;;) {
      const auto comma = list.find(',');
      made.translations.push_back(translation(list.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  for (const std::string& text : strings) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw UsageError("not SUB-BLOCK=TEXT: " + text);
    }
    made.strings[text.substr(0, equals)] = text.substr(equals + 1);
  }
  if (description) {
    const platform::VersionTranslation first = made.translations.empty()
                                                   ? platform::VersionTranslation{0x0409, 0x04b0}
                                                   : made.translations.front();
    made.strings[platform::sim::SimVersionResource::description_path(first)] = *description;
  }
  c.on_machine([&](SimMachine& m) { m.set_version_resource(path, made); });
}

void remove_resource(Command& c) {
  const std::string path = c.words().positionals(1, 1)[0];
  if (!c.on_machine([&](SimMachine& m) { return m.remove_version_resource(path); })) {
    throw Failure("no version resource for " + path);
  }
}

void language(Command& c) {
  const auto system = c.words().option("--system");
  const auto user = c.words().option("--user");
  c.words().positionals(0, 0);
  std::optional<std::optional<std::uint16_t>> new_system, new_user;
  if (system) new_system = langid(*system);
  if (user) new_user = langid(*user);
  const auto [now_system, now_user] = c.on_machine([&](SimMachine& m) {
    if (new_system) m.system_ui_language = *new_system;
    if (new_user) m.user_ui_language = *new_user;
    return std::pair(m.system_ui_language, m.user_ui_language);
  });
  c.out() << "system " << langid_text(now_system) << "\nuser " << langid_text(now_user) << "\n";
}

void print_clock(Command& c) {
  const auto settings = c.pc().clock().settings();
  const double now = settings.now_at(platform::sim::real_time_now());
  char epoch[32];
  std::snprintf(epoch, sizeof epoch, "%.3f", now);
  c.out() << "local "
          << platform::sim::format_local_time(
                 platform::sim::epoch_to_local(now, settings.utc_offset_minutes))
          << "\nepoch " << epoch << "\nrate " << settings.rate << "\nutc-offset "
          << settings.utc_offset_minutes << "\n";
}

void clock(Command& c) {
  const auto words = c.words().positionals(0, 2);
  if (words.empty()) return print_clock(c);
  if (words.size() != 2) throw UsageError("clock " + words[0] + " needs a value");
  const std::string& value = words[1];
  if (words[0] == "set") {
    const platform::LocalTime t = local_time(value);
    auto& clock = c.pc().clock();
    clock.set_now(clock.local_to_epoch(t.year, t.month, t.day, t.hour, t.minute, t.second));
  } else if (words[0] == "advance") {
    const double seconds = number_or_usage<double>(value, "seconds");
    c.pc().clock().advance(seconds);
  } else if (words[0] == "rate") {
    const double new_rate = rate(value);
    c.pc().clock().set_rate(new_rate);
  } else {
    throw UsageError("unknown clock command " + words[0]);
  }
}

std::string local_text(double epoch, int utc_offset_minutes) {
  return platform::sim::format_local_time(platform::sim::epoch_to_local(epoch, utc_offset_minutes));
}

void power(Command& c) {
  const auto words = c.words().positionals(0, 1);
  if (!words.empty()) {
    if (words[0] != "on" && words[0] != "off") throw UsageError("power on or power off");
    const bool on = words[0] == "on";
    c.on_machine([on](SimMachine& m) {
      if (m.is_on() == on) throw Failure(on ? "the PC is on already" : "the PC is off already");
      if (on) {
        m.boot();
      } else {
        m.power_off();
      }
    });
    return;
  }
  const SimMachine m = c.on_machine([](SimMachine& machine) { return machine; });
  const int offset = m.clock.utc_offset_minutes;
  c.out() << "state " << (m.is_on() ? "on" : "off") << "\noff-since "
          << (m.off_since ? local_text(*m.off_since, offset) : "-") << "\nboots " << m.boot_count
          << "\nsuspends " << m.suspend_count << "\nscheduled ";
  if (!m.scheduled_shutdown) {
    c.out() << "none\n";
    return;
  }
  const auto& scheduled = *m.scheduled_shutdown;
  c.out() << (scheduled.restart ? "restart " : "shutdown ") << local_text(scheduled.at, offset)
          << "\ncomment " << json_text(scheduled.comment) << "\n";
}

void session_services(Command& c) {
  const auto words = c.words().positionals(0, 1);
  if (words.empty()) {
    const bool ready = c.on_machine([](SimMachine& m) { return m.session_services_ready; });
    c.out() << (ready ? "ready" : "starting") << "\n";
    return;
  }
  if (words[0] != "ready" && words[0] != "starting") {
    throw UsageError("session-services ready or session-services starting");
  }
  const bool ready = words[0] == "ready";
  c.on_machine([ready](SimMachine& m) { m.session_services_ready = ready; });
}

void programs(Command& c) {
  const auto words = c.words().positionals(0, 1);
  if (words.empty()) {
    const bool admin = c.on_machine([](SimMachine& m) { return m.programs_admin; });
    c.out() << (admin ? "admin" : "standard") << "\n";
    return;
  }
  if (words[0] != "admin" && words[0] != "standard") {
    throw UsageError("programs admin or programs standard");
  }
  const bool admin = words[0] == "admin";
  c.on_machine([admin](SimMachine& m) { m.programs_admin = admin; });
}

void fail(Command& c) {
  const auto words = c.words().positionals(1, 2);
  const auto failure = platform::sim::failure_from_name(words[0]);
  if (!failure) {
    throw UsageError("unknown operation \"" + words[0] + "\"; one of " + failure_operations() +
                     " (PROGRAM in lower case, without folder or .exe)");
  }
  const int count = words.size() == 2 ? number_or_usage<int>(words[1], "a count") : 1;
  if (count < 0) throw UsageError("a count cannot be negative");
  c.on_machine([&](SimMachine& m) { m.fail_next(*failure, count); });
}

// Prints the complete lines of the action log, from its start; with
// `follow`, goes on printing lines as they are added, from the start again
// when the log is emptied.
void actions(Command& c) {
  const auto kind = c.words().option("--kind");
  const bool follow = c.words().flag("--follow");
  c.words().positionals(0, 0);
  const std::string path = c.pc().state().actions_path();
  std::uintmax_t offset = 0;
  std::string pending;
  for (;;) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
    if (size < offset) {
      offset = 0;
      pending.clear();
    }
    if (size > offset) {
      std::string added(size - offset, '\0');
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(added.data(), static_cast<std::streamsize>(added.size()));
      added.resize(static_cast<std::size_t>(in.gcount()));
      offset += added.size();
      pending += added;
    }
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (kind) {
        const auto action = nlohmann::json::parse(line, nullptr, false);
        if (!action.is_object() || action.value("kind", "") != *kind) continue;
      }
      c.out() << line << '\n';
    }
    c.out().flush();
    if (!follow) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void clipboard(Command& c) {
  c.words().positionals(0, 0);
  const auto text = c.on_machine([](SimMachine& m) { return m.clipboard_text; });
  if (text) c.out() << *text << "\n";
}

void boxes(Command& c) {
  c.words().positionals(0, 0);
  for (const auto& box : c.on_machine([](SimMachine& m) { return m.message_boxes; })) {
    const nlohmann::json line = {
        {"id", box.id}, {"title", box.title}, {"text", box.text}, {"style", box.style}};
    c.out() << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
}

void close_box(Command& c) {
  const auto words = c.words().positionals(0, 1);
  std::optional<std::uint32_t> id;
  if (!words.empty()) id = number_or_usage<std::uint32_t>(words[0], "a box id");
  if (!c.on_machine([id](SimMachine& m) { return m.close_message_box(id); })) {
    throw Failure(words.empty() ? "no message box is open" : "no open message box " + words[0]);
  }
}

void show(Command& c) {
  c.words().positionals(0, 0);
  c.out() << platform::sim::machine_to_json(c.on_machine([](SimMachine& m) { return m; }));
}

bool under_key(std::string_view path, std::string_view key) {
  if (key.empty()) return true;
  if (path.size() < key.size() || !platform::sim::names_equal(path.substr(0, key.size()), key)) {
    return false;
  }
  return path.size() == key.size() || path[key.size()] == '\\';
}

void registry(Command& c) {
  const auto text = c.words().option("--string");
  const auto number = c.words().option("--dword");
  const auto words = c.words().positionals(0, 1);
  const std::string key = words.empty() ? "" : words[0];
  if (text || number) {
    if (key.empty() || key.front() == '\\' || key.back() == '\\') {
      throw UsageError("registry KEY --string NAME=TEXT | --dword NAME=NUMBER");
    }
    const std::string& setting = text ? *text : *number;
    const auto equals = setting.find('=');
    if (equals == std::string::npos || (text && number)) {
      throw UsageError("registry KEY --string NAME=TEXT | --dword NAME=NUMBER");
    }
    const std::string name = setting.substr(0, equals);
    const std::string data = setting.substr(equals + 1);
    platform::sim::SimRegistryValue value = data;
    if (number) value = number_or_usage<std::uint32_t>(data, "a REG_DWORD number");
    c.on_machine([&](SimMachine& m) {
      for (auto slash = key.find('\\'); slash != std::string::npos;
           slash = key.find('\\', slash + 1)) {
        m.network.registry[key.substr(0, slash)];
      }
      auto& values = m.network.registry[key];
      values.erase(name);
      values.emplace(name, value);
    });
    return;
  }
  for (const auto& [path, values] :
       c.on_machine([](SimMachine& m) { return m.network.registry; })) {
    if (!under_key(path, key)) continue;
    for (const auto& [name, value] : values) {
      c.out() << path << '\t' << name << '\t';
      if (const auto* text = std::get_if<std::string>(&value)) {
        c.out() << "REG_SZ\t" << *text << '\n';
      } else {
        c.out() << "REG_DWORD\t" << std::get<std::uint32_t>(value) << '\n';
      }
    }
  }
}

void firewall(Command& c) {
  c.words().positionals(0, 0);
  for (const auto& rule : c.on_machine([](SimMachine& m) { return m.network.firewall_rules; })) {
    c.out() << rule.name;
    for (const auto& [key, value] : rule.settings) c.out() << '\t' << key << '=' << value;
    c.out() << '\n';
  }
}

std::string comma_list(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

void adapters(Command& c) {
  c.words().positionals(0, 0);
  for (const auto& a : c.on_machine([](SimMachine& m) { return m.network.adapters; })) {
    c.out() << a.name << '\t' << a.status << '\t' << comma_list(a.dns_servers()) << '\t'
            << (a.static_dns ? "static" : "automatic") << '\n';
  }
}

void adapter(Command& c) {
  const auto status = c.words().option("--status");
  const auto automatic = c.words().option("--automatic-dns");
  const auto fixed = c.words().option("--static-dns");
  const std::string name = c.words().positionals(1, 1)[0];
  if (name.empty()) throw UsageError("an adapter name is not empty");
  if (status && *status != "Up" && *status != "Disconnected" && *status != "Disabled") {
    throw UsageError("a status is Up, Disconnected or Disabled: " + *status);
  }
  const auto server_list = [](std::string_view list) {
    std::vector<std::string> servers;
    while (!list.empty()) {
      const auto comma = list.find(',');
      servers.emplace_back(list.substr(0, comma));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return servers;
  };
  const std::vector<std::string> servers =
      automatic ? server_list(*automatic) : std::vector<std::string>{};
  std::optional<std::vector<std::string>> static_servers;
  if (fixed && *fixed != "none") {
    static_servers = server_list(*fixed);
    if (static_servers->empty()) throw UsageError("--static-dns takes servers, or none");
  }
  c.on_machine([&](SimMachine& m) {
    auto* found = m.network.find_adapter(name);
    if (found == nullptr) {
      m.network.adapters.push_back({name, "Up", {}, std::nullopt});
      found = &m.network.adapters.back();
    }
    if (status) found->status = *status;
    if (automatic) found->automatic_dns = servers;
    if (fixed) found->static_dns = static_servers;
  });
}

void hosts(Command& c) {
  const auto file = c.words().option("--set");
  const auto text = c.words().option("--text");
  const bool remove = c.words().flag("--remove");
  c.words().positionals(0, 0);
  if ((file ? 1 : 0) + (text ? 1 : 0) + (remove ? 1 : 0) > 1) {
    throw UsageError("one of --set, --text and --remove");
  }
  if (!file && !text && !remove) {
    const auto content = c.on_machine([](SimMachine& m) { return m.network.hosts_file; });
    if (!content) throw Failure("the PC has no hosts file");
    c.out() << *content;
    return;
  }
  std::optional<std::string> content = text;
  if (file) {
    std::ifstream in(*file, std::ios::binary);
    if (!in) throw Failure("cannot read " + *file);
    content = std::string(std::istreambuf_iterator<char>(in), {});
  }
  c.on_machine([&](SimMachine& m) { m.network.hosts_file = content; });
}

void dns_flushes(Command& c) {
  c.words().positionals(0, 0);
  c.out() << c.on_machine([](SimMachine& m) { return m.network.dns_cache_flushes; }) << '\n';
}

const std::map<std::string, std::function<void(Command&)>, std::less<>> kCommands = {
    {"init", init},
    {"logon", logon},
    {"logoff", logoff},
    {"disconnect", [](Command& c) { session_change(c, &SimMachine::disconnect); }},
    {"reconnect", [](Command& c) { session_change(c, &SimMachine::reconnect); }},
    {"lock", [](Command& c) { session_change(c, &SimMachine::lock); }},
    {"unlock", [](Command& c) { session_change(c, &SimMachine::unlock); }},
    {"sessions", sessions},
    {"add-account", add_account},
    {"set-full-name", set_full_name},
    {"remove-account", remove_account},
    {"accounts", accounts},
    {"rights", rights},
    {"time-zone", time_zone},
    {"run", run_process},
    {"end", end_process},
    {"busy", busy},
    {"processes", processes},
    {"resource", resource},
    {"remove-resource", remove_resource},
    {"language", language},
    {"clock", clock},
    {"power", power},
    {"session-services", session_services},
    {"programs", programs},
    {"fail", fail},
    {"actions", actions},
    {"clipboard", clipboard},
    {"boxes", boxes},
    {"close-box", close_box},
    {"show", show},
    {"registry", registry},
    {"firewall", firewall},
    {"adapters", adapters},
    {"adapter", adapter},
    {"hosts", hosts},
    {"dns-flushes", dns_flushes},
};

}  // namespace

const char* usage() { return usage_text().c_str(); }

int run(const std::vector<std::string>& args, const std::string& folder, std::ostream& out,
        std::ostream& err) {
  std::vector<std::string> words = args;
  std::string sim_folder = folder;
  if (!words.empty() && words[0] == "--sim") {
    if (words.size() < 2) {
      err << "simctl: --sim needs a folder\n" << usage_text();
      return kUsageError;
    }
    sim_folder = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty() || words[0] == "help" || words[0] == "--help") {
    (words.empty() ? err : out) << usage_text();
    return words.empty() ? kUsageError : kDone;
  }
  const auto command = kCommands.find(words[0]);
  if (command == kCommands.end()) {
    err << "simctl: unknown command " << words[0] << "\n" << usage_text();
    return kUsageError;
  }
  try {
    Command c(std::vector<std::string>(words.begin() + 1, words.end()), sim_folder, out);
    command->second(c);
    return kDone;
  } catch (const UsageError& e) {
    err << "simctl " << words[0] << ": " << e.what() << "\n";
    return kUsageError;
  } catch (const std::exception& e) {
    err << "simctl " << words[0] << ": " << e.what() << "\n";
    return kFailed;
  }
}

}  // namespace simctl
