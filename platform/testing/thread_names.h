// The names of this process's threads as the system's own tools show them,
// for tests that check what a thread is called. Each system's backend
// defines thread_names() in a test-support source of its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

// One name for each thread of the process now; a thread without a name
// gives an empty one.
std::vector<std::string> thread_names();

inline bool has_thread_named(const std::string& name) {
  const std::vector<std::string> names = thread_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// True once no thread is called `name`, false if one still is after five
// seconds. A joined thread may stay listed for a moment while the system
// finishes its exit, so an absence is waited for rather than read once.
inline bool no_thread_named_soon(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (has_thread_named(name)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform::testing
