// Who may change the agent's data folder, and who owns a file found in it, at
// the grain of the Win32 security calls (CreateDirectoryW with a security
// descriptor, GetNamedSecurityInfoW, SetNamedSecurityInfoW, EqualSid).
//
// Under ProgramData a standard user may create files and folders, so the
// data folder carries a DACL of its own that does not inherit from its
// parent: SYSTEM and the Administrators full control, the Users read and
// execute, passed on to every file and subfolder.
//
// Implementations are safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// The data folder's DACL in SDDL: protected (P) against its parent's,
// SYSTEM (SY) and the Administrators (BA) full file access (FA), the Users
// (BU) read and execute (0x1200a9: FILE_GENERIC_READ | FILE_EXECUTE), each
// inherited by files (OI) and folders (CI) inside.
inline constexpr std::string_view kDataFolderSddl =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// True when the DACL part ("D:...") of the SDDL text `actual` grants what
// `wanted`'s does and no more: both protected, the same entries (in any
// order while all of them allow), with rights and accounts compared by value
// (FA and 0x1f01ff, SY and S-1-5-18 are one). The auto-inherited flags are
// bookkeeping of Windows' propagation and are not compared. Text that is not
// a DACL this can read is taken as different.
bool same_protected_dacl(std::string_view actual, std::string_view wanted);

// What protect_data_folder() found and did.
enum class FolderProtection {
  kCreated,       // the folder was missing and was made with the DACL
  kReapplied,     // the folder's DACL differed and was replaced
  kAlreadyRight,  // the folder already had it
};

class FolderSecurity {
 public:
  virtual ~FolderSecurity() = default;

  // Gives `folder` the data folder's DACL (kDataFolderSddl): creates it with
  // that DACL, and any missing parent with its default security, when it is
  // missing, or replaces its DACL when it differs, which Windows propagates
  // to what the folder holds. Fails, changing nothing, when `folder` is a
  // file or a link to elsewhere (a DACL set through a link would land on its
  // target); on Linux, where the folder's mode is the user's own choice, it
  // only creates a missing folder.
  virtual Status protect_data_folder(const std::string& folder, FolderProtection* outcome) = 0;

  // Sets `trusted` to whether the owner of the file at `path` is SYSTEM or
  // the Administrators group (on Linux: root or the user this program runs
  // as). Fails when the owner cannot be read; `trusted` is then false.
  virtual Status owner_is_trusted(const std::string& path, bool* trusted) = 0;
};

}  // namespace platform
