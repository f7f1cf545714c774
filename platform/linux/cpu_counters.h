// What the calling thread has cost the processor, for benchmarks that want
// figures steadier than elapsed time on a shared machine: its processor time
// in user space and in the kernel, and the user-space instructions it
// retired, from the processor's own counter through perf_event_open. The
// kernel may refuse the counter (perf_event_paranoid, a virtual machine
// without one, a seccomp filter); available() then says so and read() gives 0.
#pragma once

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/linux/fd.h"

namespace platform::linux_backend {

struct ThreadCpuTimes {
  double user_seconds = 0;
  double kernel_seconds = 0;
};

inline ThreadCpuTimes thread_cpu_times() {
  rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return {};
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    const long fd = ::syscall(SYS_perf_event_open, &attr, /*pid=*/0, /*cpu=*/-1, /*group=*/-1,
                              /*flags=*/0UL);
    if (fd >= 0) fd_.reset(static_cast<int>(fd));
  }

  bool available() const { return fd_.get() >= 0; }

  // Instructions retired since the counter was made.
  std::uint64_t read() const {
    std::uint64_t count = 0;
    if (!available() || ::read(fd_.get(), &count, sizeof count) != sizeof count) return 0;
    return count;
  }

 private:
  Fd fd_;
};

}  // namespace platform::linux_backend
