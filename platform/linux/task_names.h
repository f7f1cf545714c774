// The names of this process's threads as Linux shows them in
// /proc/self/task/*/comm, for tests that check what a thread is called.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform::linux_backend {

inline std::vector<std::string> task_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ended while the folder was read has no readable name.
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// True once no thread is called `name`, false if one still is after five
// seconds. A joined thread stays listed for a moment while the kernel
// finishes its exit, so an absence is waited for rather than read once.
inline bool no_task_named_soon(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const std::vector<std::string> names = task_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform::linux_backend
