// The simulated PC's folder security, over the owners and DACLs of its disk
// (SimFileSystem): SYSTEM and "Administrators" are the trusted owners.
// Failures are injected through the disk's kGetSecurity and kSetSecurity,
// for the Users' file through kWrite and kMove, and for renames through
// kMove. Thread-safe.
#pragma once

#include <string>

#include "platform/folder_security.h"
#include "platform/sim/sim_file_system.h"

namespace platform::sim {

class SimFolderSecurity final : public FolderSecurity {
 public:
  explicit SimFolderSecurity(SimFileSystem& files) : files_(files) {}

  Status protect_data_folder(const std::string& folder, FolderProtection* outcome) override;
  Status restrict_agent_file(const std::string& path, FileRestriction* result) override;
  Status write_users_readable_file(const std::string& path, std::string_view content) override;
  Status owner_is_trusted(const std::string& path, bool* trusted) override;
  Status check_data_folder(const std::string& folder, FolderTrust* trust) override;
  Status rename_folder(const std::string& from, const std::string& to, bool* taken) override;

 private:
  SimFileSystem& files_;
};

}  // namespace platform::sim
