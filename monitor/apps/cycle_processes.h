// The machine's processes as one engine cycle sees them: listed once, at the
// cycle's first ask, so that the application scan and the per-application
// rules of every account read the same list; and the original file names
// of the executables, read once per path and kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"

namespace apps {

class CycleProcesses {
 public:
  // The processes owned by `username` (compared ignoring case, as Windows
  // compares account names), in the system's order. The first call lists
  // the machine's processes; every later call of the cycle reads that list,
  // or fails with that listing's failure.
  platform::Status of_user(const common::PcFacilities& platform, std::string_view username,
                           std::vector<platform::ProcessEntry>& processes);
  // Whether the cycle listed the processes.
  bool listed() const { return listed_.has_value(); }

 private:
  std::optional<platform::Status> listed_;
  std::vector<platform::ProcessEntry> all_;
};

// The OriginalFilename of executables' version resources, per account and
// path, kept across cycles while a process of the path runs: a file that its
// last process left can be replaced, and is read afresh.
class OriginalFilenames {
 public:
  // The OriginalFilename of process `pid`'s executable at `path`, in its
  // resource's first translation, trimmed; nullopt when it has none. Read
  // at each process's first ask: a running program's file can be renamed
  // and another put at its path, so a path alone says nothing of a new
  // process.
  const std::optional<std::string>& of(platform::VersionResources& resources,
                                       const std::string& username, std::uint32_t pid,
                                       const std::string& path);
  // Forgets the account's processes that `running` no longer has.
  void keep_only(const std::string& username, const std::vector<platform::ProcessEntry>& running);

 private:
  using Process = std::pair<std::uint32_t, std::string>;  // pid, executable path
  std::map<std::string, std::map<Process, std::optional<std::string>>> by_user_;
};

}  // namespace apps
