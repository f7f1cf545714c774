// The processes of the local machine: the list of every process with its
// owner (Toolhelp32 with each process's token), the end of one process
// (OpenProcess with PROCESS_TERMINATE, TerminateProcess), the processor
// times of one process (OpenProcess with PROCESS_QUERY_LIMITED_INFORMATION,
// GetProcessTimes, CloseHandle), and WMI's Win32_Process instances
// (root\cimv2 of the local machine), through COM on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// GetProcessTimes' kernel and user times, each a 64-bit count of 100-nanosecond
// units (the FILETIME's high half shifted left by 32 bits, with its low half).
struct ProcessTimes {
  std::int64_t kernel_100ns = 0;
  std::int64_t user_100ns = 0;

  bool operator==(const ProcessTimes&) const = default;
};

// One Win32_Process instance.
struct ProcessInstance {
  std::uint32_t process_id = 0;                // ProcessId
  std::optional<std::string> command_line;     // CommandLine; absent when WMI has none
  std::optional<std::string> executable_path;  // ExecutablePath; absent when WMI has none

  bool operator==(const ProcessInstance&) const = default;
};

// One running process as the system lists it.
struct ProcessEntry {
  std::uint32_t process_id = 0;
  std::uint32_t session_id = 0;
  // The owner's account name without its domain, from the process's token;
  // empty when the token cannot be read.
  std::string user_name;
  std::string image_name;  // the executable's file name, as the system spells it: "Ação.exe"
  // QueryFullProcessImageNameW; absent when the process cannot be opened.
  std::optional<std::string> executable_path;

  bool operator==(const ProcessEntry&) const = default;
};

class Processes {
 public:
  // PROCESS_TERMINATE, the access right asked for to end a process.
  static constexpr std::uint32_t kTerminate = 0x0001;
  // PROCESS_QUERY_LIMITED_INFORMATION, the access right asked for.
  static constexpr std::uint32_t kQueryLimitedInformation = 0x1000;

  virtual ~Processes() = default;
  // Every process of the machine, in the system's order. On a failure,
  // `processes` is empty.
  virtual Status list_processes(std::vector<ProcessEntry>& processes) = 0;
  // Ends the process forcefully (exit code 1). False when it cannot be
  // opened for kTerminate (protected, or already ended) or refuses to end.
  virtual bool terminate_process(std::uint32_t process_id) = 0;
  // Opens the process with kQueryLimitedInformation, reads its times and
  // closes it. nullopt when it cannot be opened (protected, or ended) or its
  // times cannot be read.
  virtual std::optional<ProcessTimes> read_process_times(std::uint32_t process_id) = 0;
  // The instances whose Name equals `name`, in the order WMI returns them.
  // `name` is matched as a value, whatever it contains: it never becomes
  // part of the query's syntax. COM must be initialised on the calling
  // thread (Accounts::initialize_com). On a failure, `instances` holds the
  // ones read before it.
  virtual Status query_processes_named(std::string_view name,
                                       std::vector<ProcessInstance>& instances) = 0;
};

}  // namespace platform
