// Folder security through the Win32 security calls. Folders and files are
// opened by handle without following links (FILE_FLAG_OPEN_REPARSE_POINT),
// so what is read and set is the named object's own security, never that of
// a link's target.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/folder_security.h"

namespace platform::win32 {

class Win32FolderSecurity final : public FolderSecurity {
 public:
  // The owner check as owner_is_trusted() defines it.
  using OwnerCheck = std::function<Status(const std::string& path, bool* trusted)>;

  // `owner_check` replaces the check of the file's owner SID, the data
  // folder's included; Wine stores no owners (every file reads as the Unix
  // user's), so its tests hand one in.
  explicit Win32FolderSecurity(OwnerCheck owner_check = {})
      : owner_check_(std::move(owner_check)) {}

  Status protect_data_folder(const std::string& folder, FolderProtection* outcome) override;
  Status restrict_agent_file(const std::string& path, FileRestriction* result) override;
  Status write_users_readable_file(const std::string& path, std::string_view content) override;
  Status owner_is_trusted(const std::string& path, bool* trusted) override;
  Status check_data_folder(const std::string& folder, FolderTrust* trust) override;
  Status rename_folder(const std::string& from, const std::string& to, bool* taken) override;

  // agent_file_exposure() of a file's security descriptor, which holds its
  // owner and DACL (a descriptor without a DACL lets everyone in); fails
  // when they cannot be converted to text.
  static Status exposure_of(void* descriptor, std::optional<std::string>* reason);

  // The owner check of Windows itself: the owner SID equals SYSTEM's
  // (WinLocalSystemSid) or the Administrators' (WinBuiltinAdministratorsSid).
  static Status owner_sid_is_trusted(const std::string& path, bool* trusted);

 private:
  OwnerCheck owner_check_;
};

}  // namespace platform::win32
