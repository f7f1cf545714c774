// Who may open the agent's data folder and its files, at the grain of the
// Win32 security calls (CreateDirectoryW and CreateFileW with a security
// descriptor, GetSecurityInfo, SetSecurityInfo, EqualSid, MoveFileExW).
//
// The child is the adversary: her account can read, open and lock whatever
// the Users may, and under ProgramData a standard user may also create files
// and folders. So the data folder carries a DACL of its own that does not
// inherit from its parent: SYSTEM and the Administrators full control on it
// and everything in it, the Users only listing and traversing the folder
// itself. The one file the Users may read is written with a DACL of its own
// (write_users_readable_file()).
//
// Implementations are safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// The data folder's DACL in SDDL: protected (P) against its parent's,
// SYSTEM (SY) and the Administrators (BA) full file access (FA), inherited
// by files (OI) and folders (CI) inside; the Users (BU) list and traverse
// the folder itself (0x1200a9: FILE_GENERIC_READ | FILE_EXECUTE, which on a
// folder are FILE_LIST_DIRECTORY and FILE_TRAVERSE), passed on to nothing.
inline constexpr std::string_view kDataFolderSddl =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)";

// The DACL that restrict_agent_file() gives a file it mends: protected,
// SYSTEM and the Administrators full file access, nobody else anything.
inline constexpr std::string_view kAgentFileSddl = "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)";

// The DACL of a file the Users may read: as kAgentFileSddl, and the Users
// FILE_GENERIC_READ (FR).
inline constexpr std::string_view kUsersReadableFileSddl =
    "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

// True when the DACL part ("D:...") of the SDDL text `actual` grants what
// `wanted`'s does and no more: both protected, the same entries (in any
// order while all of them allow), with rights and accounts compared by value
// (FA and 0x1f01ff, SY and S-1-5-18 are one). The auto-inherited flags are
// bookkeeping of Windows' propagation and are not compared. Text that is not
// a DACL this can read is taken as different.
bool same_protected_dacl(std::string_view actual, std::string_view wanted);

// Why a file whose owner is `owner` (a SID, or an SDDL alias such as "SY")
// and whose DACL is `dacl` (SDDL) can be opened by someone other than SYSTEM
// and the Administrators, in a readable Portuguese phrase; nullopt when it
// cannot. One rule per part: the owner must be SYSTEM or the
// Administrators, since an owner may always rewrite the DACL; an allowing
// entry must name one of them; a deny entry only takes away; an entry of any
// other type, a missing DACL (everyone may open) and text that cannot be
// read are refused.
std::optional<std::string> agent_file_exposure(std::string_view owner, std::string_view dacl);

// What restrict_agent_file() found and did.
struct FileRestriction {
  bool mended = false;  // the file could be opened by others and no longer can
  std::string reason;   // agent_file_exposure()'s phrase when mended
};

// What protect_data_folder() found and did.
enum class FolderProtection {
  kCreated,       // the folder was missing and was made with the DACL
  kReapplied,     // the folder's DACL differed and was replaced
  kAlreadyRight,  // the folder already had it
};

// What a data folder found in place is, as check_data_folder() reads it.
enum class FolderTrust {
  kMissing,       // nothing is there
  kTrusted,       // a folder whose owner is trusted
  kLink,          // a reparse point (junction, symbolic link, mount point)
  kForeignOwner,  // a folder whose owner is not trusted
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

  // Makes sure only SYSTEM and the Administrators can open the file at
  // `path`: when agent_file_exposure() finds a way in, the file gets
  // kAgentFileSddl as its DACL and, when its owner was another, the
  // Administrators as its owner. Fails when the file (or its security)
  // cannot be read or set; a failed mend leaves the file as it was. On Linux,
  // where a file's mode is the user's own choice, it only checks that the
  // file exists.
  virtual Status restrict_agent_file(const std::string& path, FileRestriction* result) = 0;

  // Replaces the file at `path` with `content`, as a file the Users may
  // read (kUsersReadableFileSddl; on Linux mode 0644): the content is written
  // to "{path}.tmp" beside it, made with that DACL, then moved over the old
  // file (MoveFileExW with MOVEFILE_REPLACE_EXISTING), so a reader sees the
  // old file or the new one whole. Fails, leaving the old file and no
  // temporary one, when the folder is missing or cannot be written, or when
  // a reader holds the old file open (on Windows and the simulated PC).
  virtual Status write_users_readable_file(const std::string& path, std::string_view content) = 0;

  // Sets `trusted` to whether the owner of the file at `path` is SYSTEM or
  // the Administrators group (on Linux: root or the user this program runs
  // as). Fails when the owner cannot be read; `trusted` is then false.
  virtual Status owner_is_trusted(const std::string& path, bool* trusted) = 0;

  // Sets `trust` to what is at `folder` itself, never following a link
  // there: a link of any kind, or a folder whose owner is not SYSTEM, the
  // Administrators or the account this program runs as (on Linux: root or
  // this user). Fails when it cannot be read; `trust` is then kMissing.
  virtual Status check_data_folder(const std::string& folder, FolderTrust* trust) = 0;

  // Renames the folder or link `from` to `to` in the same folder, never
  // replacing anything (MoveFileExW without flags): a link is renamed, its
  // target is left as it is. When `to` exists it fails with `*taken` set.
  virtual Status rename_folder(const std::string& from, const std::string& to, bool* taken) = 0;
};

// What secure_data_folder() found and did.
struct DataFolderReport {
  enum class Step { kCheck, kRename, kProtect, kRecheck };

  FolderTrust found = FolderTrust::kMissing;  // the folder as it was found
  std::string set_aside;  // where an untrusted folder was renamed to; empty when none was
  FolderProtection protection = FolderProtection::kAlreadyRight;
  Step failed = Step::kCheck;                 // the step that failed, when one did
  FolderTrust after = FolderTrust::kMissing;  // what kRecheck found
};

// The name beside `folder` for an untrusted folder found there at `now`:
// "{folder}.untrusted-YYYYMMDD-HHMMSS", with "-{n}" from 2 on for the n-th.
std::string untrusted_folder_name(const std::string& folder, const LocalTime& now, int n);

// Makes `folder` the agent's own before anything is written into it: a
// link or a folder with an untrusted owner is renamed aside (under the
// first free untrusted_folder_name()), the folder is protected
// (protect_data_folder(), which makes a missing one) and checked once more,
// since someone may have put another in its place meanwhile. Fails at the
// first step that fails, named in `report`, or when the folder is still
// not trusted (kRecheck); a folder that fails must not be written into.
Status secure_data_folder(FolderSecurity& security, const std::string& folder, const LocalTime& now,
                          DataFolderReport* report);

}  // namespace platform
