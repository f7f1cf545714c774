// What this whole process has cost, every thread included, for benchmarks
// that measure work a program may move to a thread of its own: processor
// time in user space and in the kernel (sampled by the kernel's ticks, so
// only the sum of many cycles is steady), the exact total, and the peak
// resident size. Also the process's own executable, for a benchmark that
// runs each case in a process of its own.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace platform::linux_backend {

struct ProcessCpuTimes {
  double user_seconds = 0;
  double kernel_seconds = 0;
  double total_seconds = 0;  // exact, where the split is sampled
};

inline ProcessCpuTimes process_cpu_times() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return {seconds(usage.ru_utime), seconds(usage.ru_stime),
          static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9};
}

// VmHWM of /proc/self/status in megabytes; 0 where it cannot be read.
inline double peak_resident_megabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The path of this process's executable; empty where it cannot be read.
inline std::string own_executable() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace platform::linux_backend
