#include "platform/sim/sim_folder_security.h"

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
