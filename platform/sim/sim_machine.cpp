#include "platform/sim/sim_machine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace platform::sim {
namespace {

constexpr std::string_view kStateNames[] = {
    "Active", "Connected", "ConnectQuery", "Shadow", "Disconnected",
    "Idle",   "Listen",    "Reset",        "Down",   "Init",
};

constexpr const char* kConsole = "Console";

}  // namespace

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
  sessions = {{0, "Services", SessionState::kDisconnected, ""},
              {65536, "RDP-Tcp", SessionState::kListen, ""}};
  for (const char* name : {"Administrator", "DefaultAccount", "Guest", "WDAGUtilityAccount"}) {
    accounts.push_back({name, std::nullopt, true});
  }
}

SimSession* SimMachine::find_session(std::uint32_t id) {
  for (SimSession& session : sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

void SimMachine::take_console(std::uint32_t id) {
  for (SimSession& other : sessions) {
    if (other.id != id && other.station == kConsole && other.state == SessionState::kActive) {
      other.state = SessionState::kDisconnected;
    }
  }
}

std::uint32_t SimMachine::log_on(const std::string& user, bool remote) {
  for (const SimSession& session : sessions) {
    if (!remote && session.user == user && session.station == kConsole &&
        session.state == SessionState::kActive) {
      return session.id;
    }
  }
  for (SimSession& session : sessions) {
    if (!user.empty() && session.user == user && session.state == SessionState::kDisconnected) {
      session.station = remote ? "RDP-Tcp#" + std::to_string(session.id) : kConsole;
      session.state = SessionState::kActive;
      if (!remote) take_console(session.id);
      return session.id;
    }
  }
  const std::uint32_t id = next_session_id++;
  add_session(id, remote ? "RDP-Tcp#" + std::to_string(id) : kConsole, SessionState::kActive, user);
  if (!remote) take_console(id);
  return id;
}

bool SimMachine::log_off(std::uint32_t id) {
  return std::erase_if(sessions, [id](const SimSession& s) { return s.id == id; }) > 0;
}

bool SimMachine::disconnect(std::uint32_t id) {
  SimSession* session = find_session(id);
  if (session == nullptr) return false;
  if (session->state == SessionState::kActive || session->state == SessionState::kConnected) {
    session->state = SessionState::kDisconnected;
  }
  return true;
}

bool SimMachine::reconnect(std::uint32_t id) {
  SimSession* session = find_session(id);
  if (session == nullptr) return false;
  session->state = SessionState::kActive;
  if (session->station == kConsole) take_console(id);
  return true;
}

void SimMachine::add_session(std::uint32_t id, std::string station, SessionState state,
                             std::string user) {
  SimSession session{id, std::move(station), state, std::move(user)};
  if (SimSession* existing = find_session(id)) {
    *existing = std::move(session);
    return;
  }
  const auto at = std::find_if(sessions.begin(), sessions.end(),
                               [id](const SimSession& s) { return s.id > id; });
  sessions.insert(at, std::move(session));
  if (id >= next_session_id && id < 65536) next_session_id = id + 1;
}

void SimMachine::add_account(std::string name, std::optional<std::string> full_name, bool local) {
  SimAccount account{std::move(name), std::move(full_name), local};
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

}  // namespace

std::string machine_to_json(const SimMachine& machine) {
  json sessions = json::array();
  for (const SimSession& s : machine.sessions) {
    sessions.push_back({{"id", s.id},
                        {"station", s.station},
                        {"state", session_state_name(s.state)},
                        {"user", s.user}});
  }
  json accounts = json::array();
  for (const SimAccount& a : machine.accounts) {
    accounts.push_back(
        {{"name", a.name}, {"full_name", optional_to_json(a.full_name)}, {"local", a.local}});
  }
  const SimClockSettings& c = machine.clock;
  const json document = {
      {"clock",
       {{"base", c.base},
        {"real_base", c.real_base},
        {"rate", c.rate},
        {"utc_offset_minutes", c.utc_offset_minutes}}},
      {"host_name", machine.host_name},
      {"sessions", sessions},
      {"next_session_id", machine.next_session_id},
      {"accounts", accounts},
      {"system_ui_language", optional_to_json(machine.system_ui_language)},
      {"user_ui_language", optional_to_json(machine.user_ui_language)},
      {"failures", failures_to_json(machine.failures)},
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
                                    s.value("user", std::string())});
      }
    }
    machine.host_name = document.value("host_name", machine.host_name);
    machine.next_session_id = document.value("next_session_id", machine.next_session_id);
    if (const auto list = document.find("accounts"); list != document.end()) {
      machine.accounts.clear();
      for (const json& a : *list) {
        machine.accounts.push_back({a.at("name").get<std::string>(),
                                    optional_from_json<std::string>(a, "full_name", std::nullopt),
                                    a.value("local", true)});
      }
    }
    machine.system_ui_language = optional_from_json<std::uint16_t>(document, "system_ui_language",
                                                                   machine.system_ui_language);
    machine.user_ui_language =
        optional_from_json<std::uint16_t>(document, "user_ui_language", machine.user_ui_language);
    if (const auto f = document.find("failures"); f != document.end()) {
      machine.failures = failures_from_json(*f);
    }
    return machine;
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("not a simulated machine: ") + e.what());
  }
}

}  // namespace platform::sim
