#include "platform/sim/sim_folder_security.h"

#include <utility>

namespace platform::sim {

Status SimFolderSecurity::protect_data_folder(const std::string& folder,
                                              FolderProtection* outcome) {
  const std::string wanted(kDataFolderSddl);
  // A DACL set through a link would land on its target.
  if (files_.is_link(folder))
    return Status::failure("[WinError 267] The directory name is invalid");
  if (!files_.exists(folder)) {
    Status created = files_.create_folder_with_dacl(folder, wanted);
    if (created.is_ok()) *outcome = FolderProtection::kCreated;
    return created;
  }
  std::string actual;
  if (Status read = files_.get_folder_dacl(folder, &actual); !read.is_ok()) return read;
  if (same_protected_dacl(actual, wanted)) {
    *outcome = FolderProtection::kAlreadyRight;
    return Status::ok();
  }
  Status set = files_.set_folder_dacl(folder, wanted);
  if (set.is_ok()) *outcome = FolderProtection::kReapplied;
  return set;
}

Status SimFolderSecurity::restrict_agent_file(const std::string& path, FileRestriction* result) {
  *result = {};
  std::string owner;
  std::string dacl;
  if (Status read = files_.get_owner(path, &owner); !read.is_ok()) return read;
  if (Status read = files_.get_file_dacl(path, &dacl); !read.is_ok()) return read;
  auto reason = agent_file_exposure(SimFileSystem::owner_sid(owner), dacl);
  if (!reason) return Status::ok();
  const bool trusted_owner =
      owner == SimFileSystem::kSystemOwner || owner == SimFileSystem::kAdministratorsOwner;
  Status set = files_.set_file_security(
      path, trusted_owner ? std::string() : SimFileSystem::kAdministratorsOwner,
      std::string(kAgentFileSddl));
  if (!set.is_ok()) return set;
  *result = {.mended = true, .reason = std::move(*reason)};
  return Status::ok();
}

Status SimFolderSecurity::write_users_readable_file(const std::string& path,
                                                    std::string_view content) {
  const std::string temporary = path + ".tmp";
  if (files_.exists(temporary)) {
    if (Status removed = files_.delete_file(temporary); !removed.is_ok()) return removed;
  }
  Status written =
      files_.create_file_with_dacl(temporary, content, std::string(kUsersReadableFileSddl));
  if (!written.is_ok()) return written;
  Status moved = files_.move_replacing(temporary, path);
  if (!moved.is_ok()) (void)files_.delete_file(temporary);
  return moved;
}

Status SimFolderSecurity::owner_is_trusted(const std::string& path, bool* trusted) {
  *trusted = false;
  std::string owner;
  if (Status read = files_.get_owner(path, &owner); !read.is_ok()) return read;
  *trusted = owner == SimFileSystem::kSystemOwner || owner == SimFileSystem::kAdministratorsOwner;
  return Status::ok();
}

Status SimFolderSecurity::check_data_folder(const std::string& folder, FolderTrust* trust) {
  *trust = FolderTrust::kMissing;
  if (files_.is_link(folder)) {
    *trust = FolderTrust::kLink;
    return Status::ok();
  }
  if (!files_.exists(folder)) return Status::ok();
  // The simulated monitor runs as SYSTEM, one of the trusted owners.
  bool trusted = false;
  if (Status read = owner_is_trusted(folder, &trusted); !read.is_ok()) return read;
  *trust = trusted ? FolderTrust::kTrusted : FolderTrust::kForeignOwner;
  return Status::ok();
}

Status SimFolderSecurity::rename_folder(const std::string& from, const std::string& to,
                                        bool* taken) {
  return files_.rename_folder(from, to, taken);
}

}  // namespace platform::sim
