// The processes of this machine: the list through a Toolhelp32 snapshot,
// each process opened once for its token's user and its executable's path;
// the end of one through OpenProcess and TerminateProcess; their processor
// times through OpenProcess and GetProcessTimes, and WMI's Win32_Process
// instances of one name. The WMI query runs on a thread that
// Accounts::initialize_com() prepared.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace platform::win32 {

class Win32Processes final : public Processes {
 public:
  // The session by ProcessIdToSessionId (0 when it fails); the user by
  // OpenProcessToken, GetTokenInformation(TokenUser) and LookupAccountSidW,
  // each account looked up once per listing.
  Status list_processes(std::vector<ProcessEntry>& processes) override;
  bool terminate_process(std::uint32_t process_id) override;
  std::optional<ProcessTimes> read_process_times(std::uint32_t process_id) override;
  // "SELECT ProcessId, CommandLine, ExecutablePath FROM Win32_Process WHERE
  // Name = LITERAL", with the name as a WQL string literal. A CommandLine or
  // ExecutablePath that is null or missing from the instance (Wine has no
  // ExecutablePath) is absent; a ProcessId that is neither VT_I4 nor VT_UI4
  // fails the query. A name holding a null character names no process.
  Status query_processes_named(std::string_view name,
                               std::vector<ProcessInstance>& instances) override;
};

}  // namespace platform::win32
