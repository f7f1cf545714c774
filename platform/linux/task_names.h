// The names of this process's threads as Linux shows them in
// /proc/self/task/*/comm, for tests that check what a thread is called.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace platform::linux_backend
