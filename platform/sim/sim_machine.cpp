#include "platform/sim/sim_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_clock.h"

namespace platform::sim {
namespace {

constexpr std::string_view kStateNames[] = {
    "Active", "Connected", "ConnectQuery", "Shadow", "Disconnected",
    "Idle",   "Listen",    "Reset",        "Down",   "Init",
};

constexpr const char* kConsole = "Console";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void check_rate(double rate) {
  if (!std::isfinite(rate) || rate < 0) {
    throw std::invalid_argument("a busy rate is a number of processor-seconds, 0 or more");
  }
}

// A system process of session `session`, as Windows starts it.
SimProcess system_process(std::string image, std::uint32_t session, std::uint64_t memory_kb,
                          bool is_protected = false) {
  SimProcess process;
  process.user = std::string(kSystemUser);
  process.session_id = session;
  process.memory_kb = memory_kb;
  process.is_protected = is_protected;
  if (image.ends_with(".exe")) {
    process.executable_path = "C:\\Windows\\System32\\" + image;
    process.command_line = *process.executable_path;
  }
  process.image = std::move(image);
  return process;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = lower(c);
  return lowered;
}

bool AsciiCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
  });
}

std::int64_t SimProcess::cpu_100ns_at(double now) const {
  const double elapsed = std::max(0.0, now - cpu_since);
  return cpu_100ns + std::llround(elapsed * busy_rate * static_cast<double>(k100nsPerSecond));
}

std::string SimVersionResource::description_path(VersionTranslation translation) {
  char path[64];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\FileDescription",
                static_cast<unsigned>(translation.language),
                static_cast<unsigned>(translation.code_page));
  return path;
}

SimVersionResource SimVersionResource::with_description(std::string description,
                                                        VersionTranslation translation) {
  SimVersionResource resource;
  resource.translations = {translation};
  resource.strings[description_path(translation)] = std::move(description);
  return resource;
}

std::string tool_name(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::string name;
  for (char c : path) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

bool is_tool_name(std::string_view name) { return !name.empty() && tool_name(name) == name; }

SimFailure::SimFailure(SimOp op) : op_(op) {
  if (sim_op_name(op).per_program) {
    throw std::invalid_argument(std::string(sim_op_name(op).name) + " needs a program");
  }
}

SimFailure::SimFailure(SimOp op, std::string_view program) : op_(op), program_(program) {
  if (!sim_op_name(op).per_program) {
    throw std::invalid_argument(std::string(sim_op_name(op).name) + " takes no program");
  }
  if (!is_tool_name(program)) {
    throw std::invalid_argument("not a program name as the PC knows it: \"" + program_ + "\"");
  }
}

std::string failure_name(const SimFailure& failure) {
  std::string name(sim_op_name(failure.op()).name);
  if (sim_op_name(failure.op()).per_program) name += ":" + failure.program();
  return name;
}

std::optional<SimFailure> failure_from_name(std::string_view name) {
  const auto colon = name.find(':');
  const std::string_view op_name = name.substr(0, colon);
  for (const SimOpName& row : kSimOpNames) {
    if (row.name != op_name) continue;
    if (!row.per_program) {
      if (colon != std::string_view::npos) return std::nullopt;
      return SimFailure(row.op);
    }
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view program = name.substr(colon + 1);
    if (!is_tool_name(program)) return std::nullopt;
    return SimFailure(row.op, program);
  }
  return std::nullopt;
}

std::string_view session_state_name(SessionState state) {
  const auto index = static_cast<std::size_t>(state);
  return index < std::size(kStateNames) ? kStateNames[index] : "Unknown";
}

std::optional<SessionState> session_state_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kStateNames); ++i) {
    if (kStateNames[i] == name) return static_cast<SessionState>(i);
  }
  return std::nullopt;
}

SimMachine::SimMachine() {
  for (const char* name : {"Administrator", "DefaultAccount", "Guest", "WDAGUtilityAccount"}) {
    accounts.push_back({name, std::nullopt, true, std::string_view(name) == "Administrator"});
  }
  start_system();
}

void SimMachine::start_system() {
  sessions = {{0, "Services", SessionState::kDisconnected, "", false},
              {65536, "RDP-Tcp", SessionState::kListen, "", false}};
  next_session_id = 1;
  processes.clear();
  next_pid = 4;
  SimProcess idle = system_process("System Idle Process", 0, 8, true);
  idle.pid = 0;
  processes.push_back(std::move(idle));
  add_process(system_process("System", 0, 144, true));
  add_process(system_process("Registry", 0, 71'264));
  add_process(system_process("smss.exe", 0, 1'088));
  add_process(system_process("csrss.exe", 0, 5'632, true));
  add_process(system_process("wininit.exe", 0, 6'912));
  add_process(system_process("services.exe", 0, 10'496));
  add_process(system_process("lsass.exe", 0, 18'944));
  add_process(system_process("svchost.exe", 0, 27'136));
}

double SimMachine::simulated_now() const { return clock.now_at(real_time_now()); }

void SimMachine::power_off() {
  if (!is_on()) return;
  off_since = simulated_now();
  scheduled_shutdown.reset();
  sessions.clear();
  processes.clear();
}

void SimMachine::boot() {
  off_since.reset();
  scheduled_shutdown.reset();
  ++boot_count;
  start_system();
}

void SimMachine::settle_power() {
  if (!scheduled_shutdown || simulated_now() < scheduled_shutdown->at) return;
  const bool restart = scheduled_shutdown->restart;
  power_off();
  if (restart) boot();
}

std::uint32_t SimMachine::add_process(SimProcess process) {
  process.pid = next_pid;
  next_pid += 4;
  process.cpu_since = simulated_now();
  processes.push_back(std::move(process));
  return processes.back().pid;
}

std::uint32_t SimMachine::start_process(const std::string& user, std::string image,
                                        double busy_rate, std::optional<std::string> command_line,
                                        std::optional<std::string> executable_path,
                                        bool is_protected) {
  if (image.empty()) throw std::invalid_argument("a process has an image name");
  check_rate(busy_rate);
  SimProcess process;
  if (user == kSystemUser) {
    process.session_id = 0;
  } else {
    const SimSession* home = nullptr;
    for (const SimSession& s : sessions) {
      if (user.empty() || s.user != user) continue;
      if (s.state == SessionState::kActive) {
        home = &s;
        break;
      }
      if (s.state == SessionState::kDisconnected && home == nullptr) home = &s;
    }
    if (home == nullptr) {
      throw std::invalid_argument("\"" + user + "\" has no session to start a process in");
    }
    process.session_id = home->id;
  }
  process.user = user;
  process.image = std::move(image);
  process.busy_rate = busy_rate;
  process.command_line = std::move(command_line);
  process.executable_path = std::move(executable_path);
  process.is_protected = is_protected;
  process.memory_kb = 24'576;
  return add_process(std::move(process));
}

bool SimMachine::end_process(std::uint32_t pid) {
  return std::erase_if(processes, [pid](const SimProcess& p) { return p.pid == pid; }) > 0;
}

bool SimMachine::set_process_busy(std::uint32_t pid, double rate) {
  check_rate(rate);
  SimProcess* process = find_process(pid);
  if (process == nullptr) return false;
  const double now = simulated_now();
  process->cpu_100ns = process->cpu_100ns_at(now);
  process->cpu_since = now;
  process->busy_rate = rate;
  return true;
}

bool SimMachine::set_process_cpu(std::uint32_t pid, std::int64_t cpu_100ns) {
  SimProcess* process = find_process(pid);
  if (process == nullptr) return false;
  process->cpu_100ns = cpu_100ns;
  process->cpu_since = simulated_now();
  return true;
}

SimProcess* SimMachine::find_process(std::uint32_t pid) {
  for (SimProcess& process : processes) {
    if (process.pid == pid) return &process;
  }
  return nullptr;
}

const SimProcess* SimMachine::find_process(std::uint32_t pid) const {
  return const_cast<SimMachine*>(this)->find_process(pid);
}

std::string SimMachine::process_domain(const SimProcess& process) const {
  return process.user == kSystemUser ? "NT AUTHORITY" : host_name;
}

void SimMachine::set_version_resource(const std::string& path, SimVersionResource resource) {
  version_resources.erase(path);
  version_resources.emplace(path, std::move(resource));
}

bool SimMachine::remove_version_resource(std::string_view path) {
  const auto found = version_resources.find(path);
  if (found == version_resources.end()) return false;
  version_resources.erase(found);
  return true;
}

const SimVersionResource* SimMachine::find_version_resource(std::string_view path) const {
  const auto found = version_resources.find(path);
  return found == version_resources.end() ? nullptr : &found->second;
}

SimSession* SimMachine::find_session(std::uint32_t id) {
  for (SimSession& session : sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

void SimMachine::raise_notice(SessionEvent event, std::uint32_t session_id) {
  session_notices.push_back({++notices_raised, static_cast<std::uint32_t>(event), session_id});
  if (session_notices.size() > kKeptSessionNotices) {
    session_notices.erase(session_notices.begin(),
                          session_notices.end() - static_cast<std::ptrdiff_t>(kKeptSessionNotices));
  }
}

namespace {

bool at_console(const SimSession& session) { return session.station == kConsole; }

SessionEvent connect_event(const SimSession& session) {
  return at_console(session) ? SessionEvent::kConsoleConnect : SessionEvent::kRemoteConnect;
}

SessionEvent disconnect_event(const SimSession& session) {
  return at_console(session) ? SessionEvent::kConsoleDisconnect : SessionEvent::kRemoteDisconnect;
}

}  // namespace

void SimMachine::take_console(std::uint32_t id) {
  for (SimSession& other : sessions) {
    if (other.id != id && at_console(other) && other.state == SessionState::kActive) {
      other.state = SessionState::kDisconnected;
      raise_notice(SessionEvent::kConsoleDisconnect, other.id);
    }
  }
}

std::uint32_t SimMachine::log_on(const std::string& user, bool remote) {
  for (const SimSession& session : sessions) {
    if (!remote && session.user == user && at_console(session) &&
        session.state == SessionState::kActive) {
      unlock(session.id);
      return session.id;
    }
  }
  for (SimSession& session : sessions) {
    if (!user.empty() && session.user == user && session.state == SessionState::kDisconnected) {
      const std::uint32_t id = session.id;
      session.station = remote ? "RDP-Tcp#" + std::to_string(id) : kConsole;
      session.state = SessionState::kActive;
      if (!remote) take_console(id);
      raise_notice(remote ? SessionEvent::kRemoteConnect : SessionEvent::kConsoleConnect, id);
      return id;
    }
  }
  const std::uint32_t id = next_session_id++;
  add_session(id, remote ? "RDP-Tcp#" + std::to_string(id) : kConsole, SessionState::kActive, user);
  if (!remote) take_console(id);
  raise_notice(remote ? SessionEvent::kRemoteConnect : SessionEvent::kConsoleConnect, id);
  raise_notice(SessionEvent::kSessionLogon, id);
  add_process(system_process("csrss.exe", id, 5'120, true));
  add_process(system_process("winlogon.exe", id, 11'264));
  if (!user.empty()) {
    SimProcess shell;
    shell.image = "explorer.exe";
    shell.user = user;
    shell.session_id = id;
    shell.executable_path = "C:\\Windows\\explorer.exe";
    shell.command_line = "C:\\Windows\\Explorer.EXE";
    shell.memory_kb = 98'304;
    add_process(std::move(shell));
  }
  return id;
}

bool SimMachine::log_off(std::uint32_t id) {
  if (std::erase_if(sessions, [id](const SimSession& s) { return s.id == id; }) == 0) return false;
  std::erase_if(processes, [id](const SimProcess& p) { return p.session_id == id; });
  raise_notice(SessionEvent::kSessionLogoff, id);
  return true;
}

bool SimMachine::disconnect(std::uint32_t id) {
  SimSession* session = find_session(id);
  if (session == nullptr) return false;
  if (session->state == SessionState::kActive || session->state == SessionState::kConnected) {
    session->state = SessionState::kDisconnected;
    raise_notice(disconnect_event(*session), id);
  }
  return true;
}

bool SimMachine::reconnect(std::uint32_t id) {
  SimSession* session = find_session(id);
  if (session == nullptr) return false;
  if (session->state == SessionState::kActive) return true;
  session->state = SessionState::kActive;
  const SessionEvent event = connect_event(*session);
  if (at_console(*session)) take_console(id);
  raise_notice(event, id);
  return true;
}

bool SimMachine::lock(std::uint32_t id) {
  SimSession* session = find_session(id);
  if (session == nullptr) return false;
  if (!session->locked) {
    session->locked = true;
    raise_notice(SessionEvent::kSessionLock, id);
  }
  return true;
}

bool SimMachine::unlock(std::uint32_t id) {
  SimSession* session = find_session(id);
  if (session == nullptr) return false;
  if (session->locked) {
    session->locked = false;
    raise_notice(SessionEvent::kSessionUnlock, id);
  }
  return true;
}

void SimMachine::add_session(std::uint32_t id, std::string station, SessionState state,
                             std::string user) {
  SimSession session{id, std::move(station), state, std::move(user), false};
  if (SimSession* existing = find_session(id)) {
    *existing = std::move(session);
    return;
  }
  const auto at = std::find_if(sessions.begin(), sessions.end(),
                               [id](const SimSession& s) { return s.id > id; });
  sessions.insert(at, std::move(session));
  if (id >= next_session_id && id < 65536) next_session_id = id + 1;
}

void SimMachine::add_account(std::string name, std::optional<std::string> full_name, bool local,
                             bool admin) {
  SimAccount account{std::move(name), std::move(full_name), local, admin};
  for (SimAccount& existing : accounts) {
    if (existing.name == account.name) {
      existing = std::move(account);
      return;
    }
  }
  accounts.push_back(std::move(account));
}

bool SimMachine::set_full_name(const std::string& name, std::optional<std::string> full_name) {
  for (SimAccount& account : accounts) {
    if (account.name == name) {
      account.full_name = std::move(full_name);
      return true;
    }
  }
  return false;
}

bool SimMachine::remove_account(const std::string& name) {
  return std::erase_if(accounts, [&name](const SimAccount& a) { return a.name == name; }) > 0;
}

const SimAccount* SimMachine::find_account(std::string_view name) const {
  const auto found = std::find_if(accounts.begin(), accounts.end(), [name](const SimAccount& a) {
    return ascii_iequals(a.name, name);
  });
  return found == accounts.end() ? nullptr : &*found;
}

bool SimMachine::user_holds_right(std::string_view user, std::string_view right) const {
  const SimAccount* account = find_account(user);
  if (account == nullptr) throw std::invalid_argument("no account " + std::string(user));
  const auto holders = account_rights.find(std::string(right));
  if (holders == account_rights.end()) return false;
  const auto held_by = [&](std::string_view sid) {
    return std::find(holders->second.begin(), holders->second.end(), sid) != holders->second.end();
  };
  return held_by(kUsersSid) || (account->admin && held_by(kAdministratorsSid));
}

bool SimMachine::change_time_zone(int minutes, const std::optional<std::string>& as_user) {
  if (std::abs(minutes) > 24 * 60) throw std::invalid_argument("a UTC offset is within a day");
  if (as_user && !user_holds_right(*as_user, kTimeZoneRight)) return false;
  clock.utc_offset_minutes = minutes;
  return true;
}

void SimMachine::fail_next(const SimFailure& failure, int count) {
  if (count <= 0) {
    failures.erase(failure);
  } else {
    failures[failure] = count;
  }
}

bool SimMachine::take_failure(const SimFailure& failure) {
  const auto found = failures.find(failure);
  if (found == failures.end()) return false;
  if (--found->second <= 0) failures.erase(found);
  return true;
}

std::uint32_t SimMachine::open_message_box(std::string title, std::string text,
                                           std::uint32_t style) {
  const std::uint32_t id = next_message_box_id++;
  message_boxes.push_back({id, std::move(title), std::move(text), style});
  return id;
}

bool SimMachine::close_message_box(std::optional<std::uint32_t> id) {
  const auto found = std::find_if(message_boxes.begin(), message_boxes.end(),
                                  [id](const SimMessageBox& box) { return !id || box.id == *id; });
  if (found == message_boxes.end()) return false;
  message_boxes.erase(found);
  return true;
}

bool SimMachine::is_message_box_open(std::uint32_t id) const {
  return std::any_of(message_boxes.begin(), message_boxes.end(),
                     [id](const SimMessageBox& box) { return box.id == id; });
}

namespace {

using nlohmann::json;

json optional_to_json(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}
json optional_to_json(const std::optional<std::uint16_t>& value) {
  return value ? json(*value) : json(nullptr);
}

template <typename T>
std::optional<T> optional_from_json(const json& object, const char* key,
                                    std::optional<T> fallback) {
  const auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (found->is_null()) return std::nullopt;
  return found->get<T>();
}

json failures_to_json(const std::map<SimFailure, int>& failures) {
  json object = json::object();
  for (const auto& [failure, count] : failures) object[failure_name(failure)] = count;
  return object;
}

std::map<SimFailure, int> failures_from_json(const json& object) {
  if (!object.is_object()) {
    throw std::runtime_error("not a simulated machine: failures are not an object");
  }
  std::map<SimFailure, int> failures;
  for (const auto& [name, count] : object.items()) {
    const auto failure = failure_from_name(name);
    if (!failure) {
      throw std::runtime_error("not a simulated machine: unknown failure \"" + name + "\"");
    }
    if (!count.is_number_integer() || count.get<std::int64_t>() < 1 ||
        count.get<std::int64_t>() > std::numeric_limits<int>::max()) {
      throw std::runtime_error("not a simulated machine: the count of failure \"" + name +
                               "\" is not a whole number above 0");
    }
    failures[*failure] = count.get<int>();
  }
  return failures;
}

json process_to_json(const SimProcess& p) {
  return {{"pid", p.pid},
          {"image", p.image},
          {"user", p.user},
          {"session", p.session_id},
          {"cpu_100ns", p.cpu_100ns},
          {"cpu_since", p.cpu_since},
          {"busy_rate", p.busy_rate},
          {"command_line", optional_to_json(p.command_line)},
          {"executable_path", optional_to_json(p.executable_path)},
          {"protected", p.is_protected},
          {"memory_kb", p.memory_kb}};
}

SimProcess process_from_json(const json& object) {
  SimProcess p;
  p.pid = object.at("pid").get<std::uint32_t>();
  p.image = object.at("image").get<std::string>();
  p.user = object.value("user", std::string());
  p.session_id = object.value("session", p.session_id);
  p.cpu_100ns = object.value("cpu_100ns", p.cpu_100ns);
  p.cpu_since = object.value("cpu_since", p.cpu_since);
  p.busy_rate = object.value("busy_rate", p.busy_rate);
  p.command_line = optional_from_json<std::string>(object, "command_line", std::nullopt);
  p.executable_path = optional_from_json<std::string>(object, "executable_path", std::nullopt);
  p.is_protected = object.value("protected", false);
  p.memory_kb = object.value("memory_kb", p.memory_kb);
  return p;
}

json resources_to_json(const std::map<std::string, SimVersionResource, AsciiCaseLess>& resources) {
  json list = json::array();
  for (const auto& [path, resource] : resources) {
    json translations = json::array();
    for (const VersionTranslation& t : resource.translations) {
      translations.push_back({t.language, t.code_page});
    }
    json strings = json::object();
    for (const auto& [sub_block, text] : resource.strings) strings[sub_block] = text;
    list.push_back({{"path", path}, {"translations", translations}, {"strings", strings}});
  }
  return list;
}

std::uint16_t word_from_json(const json& value) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFF) {
    throw std::runtime_error("not a simulated machine: a translation holds " + value.dump() +
                             ", not a 16-bit number");
  }
  return static_cast<std::uint16_t>(value.get<std::uint64_t>());
}

void resources_from_json(const json& list, SimMachine& machine) {
  machine.version_resources.clear();
  for (const json& r : list) {
    SimVersionResource resource;
    const json translations = r.value("translations", json::array());
    const json strings = r.value("strings", json::object());
    for (const json& t : translations) {
      resource.translations.push_back({word_from_json(t.at(0)), word_from_json(t.at(1))});
    }
    for (const auto& [sub_block, text] : strings.items()) {
      resource.strings[sub_block] = text.get<std::string>();
    }
    machine.set_version_resource(r.at("path").get<std::string>(), std::move(resource));
  }
}

json scheduled_to_json(const std::optional<SimScheduledShutdown>& scheduled) {
  if (!scheduled) return nullptr;
  return {{"action", scheduled->restart ? "restart" : "shutdown"},
          {"at", scheduled->at},
          {"comment", optional_to_json(scheduled->comment)}};
}

void power_from_json(const json& document, SimMachine& machine) {
  const std::string state = document.value("power_state", std::string("on"));
  if (state != "on" && state != "off") {
    throw std::runtime_error("not a simulated machine: power_state is \"" + state +
                             "\", not \"on\" or \"off\"");
  }
  machine.off_since.reset();
  if (state == "off") {
    const auto since = document.find("off_since");
    machine.off_since = since != document.end() && since->is_number() ? since->get<double>() : 0;
  }
  machine.boot_count = document.value("boot_count", machine.boot_count);
  machine.suspend_count = document.value("suspend_count", machine.suspend_count);
  const auto scheduled = document.find("scheduled_shutdown");
  if (scheduled == document.end() || scheduled->is_null()) return;
  const std::string action = scheduled->at("action").get<std::string>();
  if (action != "shutdown" && action != "restart") {
    throw std::runtime_error("not a simulated machine: a scheduled shutdown's action is \"" +
                             action + "\"");
  }
  machine.scheduled_shutdown =
      SimScheduledShutdown{action == "restart", scheduled->at("at").get<double>(),
                           optional_from_json<std::string>(*scheduled, "comment", std::nullopt)};
}

}  // namespace

std::string machine_to_json(const SimMachine& machine) {
  json sessions = json::array();
  for (const SimSession& s : machine.sessions) {
    sessions.push_back({{"id", s.id},
                        {"station", s.station},
                        {"state", session_state_name(s.state)},
                        {"user", s.user},
                        {"locked", s.locked}});
  }
  json notices = json::array();
  for (const SimSessionNotice& n : machine.session_notices) {
    notices.push_back({{"sequence", n.sequence}, {"event", n.event}, {"session", n.session_id}});
  }
  json processes = json::array();
  for (const SimProcess& p : machine.processes) processes.push_back(process_to_json(p));
  json message_boxes = json::array();
  for (const SimMessageBox& b : machine.message_boxes) {
    message_boxes.push_back(
        {{"id", b.id}, {"title", b.title}, {"text", b.text}, {"style", b.style}});
  }
  json accounts = json::array();
  for (const SimAccount& a : machine.accounts) {
    accounts.push_back({{"name", a.name},
                        {"full_name", optional_to_json(a.full_name)},
                        {"local", a.local},
                        {"admin", a.admin}});
  }
  const SimClockSettings& c = machine.clock;
  const json document = {
      {"clock",
       {{"base", c.base},
        {"real_base", c.real_base},
        {"rate", c.rate},
        {"utc_offset_minutes", c.utc_offset_minutes}}},
      {"host_name", machine.host_name},
      {"programs_admin", machine.programs_admin},
      {"sessions", sessions},
      {"next_session_id", machine.next_session_id},
      {"processes", processes},
      {"next_pid", machine.next_pid},
      {"version_resources", resources_to_json(machine.version_resources)},
      {"accounts", accounts},
      {"account_rights", machine.account_rights},
      {"system_ui_language", optional_to_json(machine.system_ui_language)},
      {"user_ui_language", optional_to_json(machine.user_ui_language)},
      {"failures", failures_to_json(machine.failures)},
      {"power_state", machine.is_on() ? "on" : "off"},
      {"off_since", machine.off_since ? json(*machine.off_since) : json(nullptr)},
      {"boot_count", machine.boot_count},
      {"suspend_count", machine.suspend_count},
      {"scheduled_shutdown", scheduled_to_json(machine.scheduled_shutdown)},
      {"network", network_to_json(machine.network)},
      {"session_notices", notices},
      {"notices_raised", machine.notices_raised},
      {"session_services_ready", machine.session_services_ready},
      {"clipboard_text", optional_to_json(machine.clipboard_text)},
      {"message_boxes", message_boxes},
      {"next_message_box_id", machine.next_message_box_id},
  };
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

SimMachine machine_from_json(std::string_view text) {
  try {
    const json document = json::parse(text);
    if (!document.is_object()) throw std::runtime_error("not a simulated machine: not an object");
    SimMachine machine;
    if (const auto c = document.find("clock"); c != document.end()) {
      SimClockSettings& clock = machine.clock;
      clock.base = c->value("base", clock.base);
      clock.real_base = c->value("real_base", clock.real_base);
      clock.rate = c->value("rate", clock.rate);
      clock.utc_offset_minutes = c->value("utc_offset_minutes", clock.utc_offset_minutes);
    }
    if (const auto list = document.find("sessions"); list != document.end()) {
      machine.sessions.clear();
      for (const json& s : *list) {
        const auto state = session_state_from_name(s.at("state").get<std::string>());
        if (!state) throw std::runtime_error("unknown session state " + s.at("state").dump());
        machine.sessions.push_back({s.at("id").get<std::uint32_t>(),
                                    s.value("station", std::string()), *state,
                                    s.value("user", std::string()), s.value("locked", false)});
      }
    }
    if (const auto list = document.find("session_notices"); list != document.end()) {
      for (const json& n : *list) {
        machine.session_notices.push_back({n.at("sequence").get<std::uint64_t>(),
                                           n.at("event").get<std::uint32_t>(),
                                           n.at("session").get<std::uint32_t>()});
      }
    }
    machine.notices_raised = document.value("notices_raised", machine.notices_raised);
    machine.session_services_ready =
        document.value("session_services_ready", machine.session_services_ready);
    machine.host_name = document.value("host_name", machine.host_name);
    machine.programs_admin = document.value("programs_admin", machine.programs_admin);
    machine.next_session_id = document.value("next_session_id", machine.next_session_id);
    if (const auto list = document.find("processes"); list != document.end()) {
      machine.processes.clear();
      for (const json& p : *list) machine.processes.push_back(process_from_json(p));
    }
    machine.next_pid = document.value("next_pid", machine.next_pid);
    for (const SimProcess& p : machine.processes) {
      if (p.pid >= machine.next_pid) machine.next_pid = (p.pid / 4 + 1) * 4;
    }
    if (const auto list = document.find("version_resources"); list != document.end()) {
      resources_from_json(*list, machine);
    }
    if (const auto list = document.find("accounts"); list != document.end()) {
      machine.accounts.clear();
      for (const json& a : *list) {
        machine.accounts.push_back({a.at("name").get<std::string>(),
                                    optional_from_json<std::string>(a, "full_name", std::nullopt),
                                    a.value("local", true), a.value("admin", false)});
      }
    }
    if (const auto rights = document.find("account_rights"); rights != document.end()) {
      machine.account_rights = rights->get<std::map<std::string, std::vector<std::string>>>();
    }
    machine.system_ui_language = optional_from_json<std::uint16_t>(document, "system_ui_language",
                                                                   machine.system_ui_language);
    machine.user_ui_language =
        optional_from_json<std::uint16_t>(document, "user_ui_language", machine.user_ui_language);
    if (const auto f = document.find("failures"); f != document.end()) {
      machine.failures = failures_from_json(*f);
    }
    power_from_json(document, machine);
    if (const auto n = document.find("network"); n != document.end()) {
      machine.network = network_from_json(*n);
    }
    machine.clipboard_text =
        optional_from_json<std::string>(document, "clipboard_text", std::nullopt);
    if (const auto list = document.find("message_boxes"); list != document.end()) {
      for (const json& b : *list) {
        machine.message_boxes.push_back(
            {b.at("id").get<std::uint32_t>(), b.value("title", std::string()),
             b.value("text", std::string()), b.value("style", std::uint32_t{0})});
      }
    }
    machine.next_message_box_id =
        document.value("next_message_box_id", machine.next_message_box_id);
    for (const SimMessageBox& b : machine.message_boxes) {
      if (b.id >= machine.next_message_box_id) machine.next_message_box_id = b.id + 1;
    }
    return machine;
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("not a simulated machine: ") + e.what());
  }
}

}  // namespace platform::sim
