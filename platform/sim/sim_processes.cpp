#include "platform/sim/sim_processes.h"

namespace platform::sim {

Status SimProcesses::list_processes(std::vector<ProcessEntry>& processes) {
  processes.clear();
  return state_.run([&](SimMachine& m) {
    if (m.take_failure(SimOp::kListProcesses)) {
      return Status::failure("CreateToolhelp32Snapshot: Access is denied. (5)");
    }
    for (const SimProcess& p : m.processes) {
      processes.push_back({p.pid, p.session_id, p.user, p.image,
                           p.is_protected ? std::nullopt : p.executable_path});
    }
    return Status::ok();
  });
}

bool SimProcesses::terminate_process(std::uint32_t process_id) {
  const bool ended = state_.run([process_id](SimMachine& m) {
    if (m.take_failure(SimOp::kTerminateProcess)) return false;
    const SimProcess* process = m.find_process(process_id);
    if (process == nullptr || process->is_protected) return false;
    return m.end_process(process_id);
  });
  if (ended) recorder_.record("terminate_process", {std::to_string(process_id)});
  return ended;
}

std::optional<ProcessTimes> SimProcesses::read_process_times(std::uint32_t process_id) {
  return state_.run([process_id](SimMachine& m) -> std::optional<ProcessTimes> {
    if (m.take_failure(SimOp::kOpenProcess)) return std::nullopt;
    const SimProcess* process = m.find_process(process_id);
    if (process == nullptr || process->is_protected) return std::nullopt;
    const std::int64_t total = process->cpu_100ns_at(m.simulated_now());
    const std::int64_t kernel = total / 4;
    return ProcessTimes{kernel, total - kernel};
  });
}

Status SimProcesses::query_processes_named(std::string_view name,
                                           std::vector<ProcessInstance>& instances) {
  instances.clear();
  return state_.run([&](SimMachine& m) {
    if (m.take_failure(SimOp::kQueryProcesses)) {
      return Status::failure("[HRESULT 0x80041001] Generic failure");
    }
    for (const SimProcess& p : m.processes) {
      if (!ascii_iequals(p.image, name)) continue;
      if (p.is_protected) {
        instances.push_back({p.pid, std::nullopt, std::nullopt});
      } else {
        instances.push_back({p.pid, p.command_line, p.executable_path});
      }
    }
    return Status::ok();
  });
}

}  // namespace platform::sim
