#include "monitor/apps/cycle_processes.h"

#include <set>

#include "monitor/apps/seen_apps.h"

namespace apps {

platform::Status CycleProcesses::of_user(const common::PcFacilities& platform,
                                         std::string_view username,
                                         std::vector<platform::ProcessEntry>& processes) {
  processes.clear();
  if (!listed_) listed_ = platform.processes.list_processes(all_);
  if (!listed_->is_ok()) return *listed_;
  for (const platform::ProcessEntry& process : all_) {
    if (!process.user_name.empty() &&
        platform.locale.equal_ignoring_case(process.user_name, username)) {
      processes.push_back(process);
    }
  }
  return platform::Status::ok();
}

const std::optional<std::string>& OriginalFilenames::of(platform::VersionResources& resources,
                                                        const std::string& username,
                                                        std::uint32_t pid,
                                                        const std::string& path) {
  auto& processes = by_user_[username];
  const Process process{pid, path};
  auto known = processes.find(process);
  if (known == processes.end()) {
    known = processes.emplace(process, version_string(resources, path, "OriginalFilename")).first;
  }
  return known->second;
}

void OriginalFilenames::keep_only(const std::string& username,
                                  const std::vector<platform::ProcessEntry>& running) {
  const auto user = by_user_.find(username);
  if (user == by_user_.end()) return;
  std::set<Process> still;
  for (const platform::ProcessEntry& process : running) {
    if (process.executable_path) still.emplace(process.process_id, *process.executable_path);
  }
  std::erase_if(user->second, [&](const auto& entry) { return !still.count(entry.first); });
}

}  // namespace apps
