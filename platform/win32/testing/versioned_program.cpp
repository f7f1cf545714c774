// A program with a version resource of its own (versioned_program.rc), for
// the tests of processes and version resources: it uses 50 ms of processor
// time at once, however long a loaded machine takes to give it them, so its
// times are above zero, then waits to be ended (at most a minute).
#include <windows.h>

namespace {

constexpr ULONGLONG kBusy100ns = 500000;  // 50 ms of user and kernel time together

ULONGLONG used_100ns() {
  FILETIME creation;
  FILETIME exit;
  FILETIME kernel;
  FILETIME user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
  const auto count = [](const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return count(kernel) + count(user);
}

}  // namespace

int wmain() {
  volatile unsigned spin = 0;
  while (used_100ns() < kBusy100ns) {
    for (unsigned i = 0; i < 100000; ++i) spin = spin + i;
  }
  ::Sleep(60000);
  return 0;
}
