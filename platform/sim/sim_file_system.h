// The simulated PC's disk: files and folders held in memory, with Windows
// semantics where the agent depends on them. Paths are Windows paths,
// compared without regard to ASCII letter case; a file in use (open through
// the SQLite VFS) can be neither deleted nor moved, a read-only file can be
// neither deleted nor replaced, and a file is created only inside an
// existing folder.
//
// SQLite reaches these files through a VFS that this class registers under
// sqlite_vfs_name(), so databases live in memory too, a write-ahead log's
// shared memory as well (its "-shm" file exists while in use). Its sleeps
// move the simulated clock, so a busy timeout passes at once.
//
// Each file and folder has an owner (SYSTEM unless a test says otherwise)
// and a DACL in SDDL, with Windows' inheritance: a new file or folder gets
// its folder's inheritable entries, marked inherited; a DACL set on a folder
// is passed on to every file and folder below whose DACL is not protected;
// a move or a rewrite keeps a file's owner and DACL. The data folder starts
// with the DACL it inherits from ProgramData. may_open() answers what an
// account could open: the state behind SimFolderSecurity.
// A folder may instead be a link (a junction) to another path, which every
// path through it reaches; only the security calls and rename_folder() see
// the link itself.
//
// Every change the programs make is recorded; a test can make the next call
// of an operation fail with fail_next(). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_recorder.h"

namespace platform::sim {

// The calls of the disk that fail_next() can make fail, each with its
// FileSystem call's documented failure: the injected message as its Status,
// or for kExists, a query that reads false.
enum class SimFileOp {
  kExists,
  kCreateDirectories,
  kListFiles,
  kMove,  // move_replacing, rename_folder
  kGetAttributes,
  kSetAttributes,
  kGetIdentity,
  kDelete,
  kRead,
  kWrite,
  kGetSecurity,  // get_owner, get_folder_dacl, get_file_dacl
  kSetSecurity,  // set_folder_dacl, create_folder_with_dacl, set_file_security
};

struct SimFile;
struct SimShm;

// An account of the simulated PC as a DACL sees it.
struct SimPrincipal {
  std::string account;  // its name, as the disk names owners and accounts in SDDL
  // Its groups, as SIDs or SDDL aliases: "BU" for every account, and "BA"
  // as well for an administrator. Everyone (WD), Authenticated Users (AU)
  // and Interactive (IU) are added.
  std::vector<std::string> groups;
};

enum class SimAccess { kRead, kWrite };  // FILE_READ_DATA, FILE_WRITE_DATA

class SimFileSystem final : public FileSystem {
 public:
  static constexpr const char* kDataFolder = "C:\\ProgramData\\Parental";
  // The owners that SimFolderSecurity trusts; files are SYSTEM's by default.
  static constexpr const char* kSystemOwner = "SYSTEM";
  static constexpr const char* kAdministratorsOwner = "Administrators";
  // The DACL of a folder that has none of its own: what a folder made in
  // ProgramData inherits, under which the Users may also create files and
  // folders (0x116) and a creator owns what it made (CO).
  static constexpr const char* kInheritedDacl =
      "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
      "(A;CIID;0x116;;;BU)";

  // How the disk names an owner in SDDL: the aliases of SYSTEM and of the
  // Administrators ("SY", "BA"), an account by its name.
  static std::string owner_sid(const std::string& owner);

  SimFileSystem(SimClock& clock, SimRecorder& recorder);
  ~SimFileSystem() override;
  SimFileSystem(const SimFileSystem&) = delete;
  SimFileSystem& operator=(const SimFileSystem&) = delete;

  std::string data_folder() override { return kDataFolder; }
  std::string join(std::string_view folder, std::string_view name) override;
  bool exists(const std::string& path) override;
  Status create_directories(const std::string& path) override;
  Status list_files(const std::string& folder, std::vector<std::string>* names) override;
  Status move_replacing(const std::string& from, const std::string& to) override;
  Status get_attributes(const std::string& path, FileAttributes* attributes) override;
  Status set_attributes(const std::string& path, FileAttributes attributes) override;
  Status get_identity(const std::string& path, FileIdentity* identity) override;
  Status read_file(const std::string& path, std::string* content) override;
  Status write_file(const std::string& path, std::string_view content) override;
  Status delete_file(const std::string& path) override;
  std::string sqlite_vfs_name() override { return vfs_name_; }

  // The security calls behind SimFolderSecurity. The owner of a file or
  // folder (GetNamedSecurityInfoW): "SYSTEM", "Administrators" or an account
  // name.
  Status get_owner(const std::string& path, std::string* owner);
  // The DACL of a folder in SDDL; fails for a file ("[WinError 267]").
  Status get_folder_dacl(const std::string& path, std::string* sddl);
  // Replaces a folder's DACL (SetNamedSecurityInfoW); recorded as
  // "set_folder_dacl" [path, sddl].
  Status set_folder_dacl(const std::string& path, const std::string& sddl);
  // Creates a missing folder with `sddl` as its DACL, and its missing
  // parents with the inherited one (CreateDirectoryW with a descriptor);
  // fails when it exists. Recorded as "create_folder_with_dacl" [path, sddl].
  Status create_folder_with_dacl(const std::string& path, const std::string& sddl);
  // The DACL of a file in SDDL; fails for a folder or a missing file.
  Status get_file_dacl(const std::string& path, std::string* sddl);
  // Replaces a file's DACL with `sddl` and, when `owner` is not empty, its
  // owner (SetSecurityInfo); recorded as "set_file_security" [path, owner,
  // sddl].
  Status set_file_security(const std::string& path, const std::string& owner,
                           const std::string& sddl);
  // Creates a new file holding `content` with `sddl` as its DACL
  // (CreateFileW with CREATE_NEW and a descriptor); fails when the file
  // exists or its folder is missing. Recorded as "create_file_with_dacl"
  // [path, sddl].
  Status create_file_with_dacl(const std::string& path, std::string_view content,
                               const std::string& sddl);
  // Whether `path` itself is a link (FILE_ATTRIBUTE_REPARSE_POINT of the
  // object opened with FILE_FLAG_OPEN_REPARSE_POINT).
  bool is_link(const std::string& path);
  // Renames a folder, with all it holds, a link or a file (MoveFileExW
  // without flags): fails when `to` exists ("[WinError 183]", `*taken` set)
  // or a file there or inside is open ("[WinError 5]"). Recorded as
  // "rename_folder" [from, to].
  Status rename_folder(const std::string& from, const std::string& to, bool* taken);

  // Controls for tests and the simulated PC's owner; none is recorded.
  // Makes the next call of `op` fail with `message`.
  void fail_next(SimFileOp op, std::string message);
  // Writes a whole file, creating its folders.
  void put_file(const std::string& path, std::string content, std::uint32_t attributes = 0);
  std::optional<std::string> file_content(const std::string& path);
  // Creates an empty file unless one exists; fails when its folder is missing.
  Status ensure_file(const std::string& path);
  void append_to_file(const std::string& path, std::string_view text);
  // Removes a folder with everything in it.
  void remove_folder(const std::string& path);
  // Makes `owner` the owner of the file or folder; false when there is none.
  bool set_owner(const std::string& path, std::string owner);
  // Gives the folder back the inherited DACL, as a folder made before the
  // data folder had a DACL of its own; what it holds keeps its DACLs.
  void reset_folder_dacl(const std::string& path);
  // Sets a file's DACL as an older program left it; false when there is none.
  bool set_file_dacl(const std::string& path, std::string sddl);
  // Whether `who` could open the file at `path` for `access`: as its owner,
  // who may always rewrite the DACL, or through its DACL's entries in
  // order, the first that names one of its SIDs with the access deciding.
  // False for a missing file.
  bool may_open(const std::string& path, const SimPrincipal& who, SimAccess access);
  // Holds the file open, as a reader of another program does (CreateFileW
  // sharing only reads), until the result is released: meanwhile it can be
  // neither replaced, moved nor deleted, and it opens for reading only, so
  // SQLite opens it read-only. Null when there is no such file and, as on
  // Windows, while a handle that may write it is open; released before the
  // disk goes.
  [[nodiscard]] std::shared_ptr<void> hold_open(const std::string& path);
  // Makes `path`, where nothing is, a link to the folder `target`, owned by
  // `owner`.
  void make_link(const std::string& path, const std::string& target, std::string owner);

 private:
  friend struct SimVfs;

  struct Link {
    std::string target;
    std::string owner;
  };

  // The key of what `path` reaches, through any link on the way; key_of
  // needs mutex_, lexical_key does not.
  std::string key_of(std::string_view path) const;
  static std::string lexical_key(std::string_view path);
  // The key of the object `path` names itself: a link at its end is not
  // followed.
  std::string own_key(std::string_view path) const;
  static std::string parent_key(const std::string& key);
  std::optional<Status> take_failure(SimFileOp op);
  std::shared_ptr<SimFile> find_locked(const std::string& path);
  void make_folders_locked(const std::string& key);
  std::string folder_dacl_locked(const std::string& key) const;
  // Passes the DACL of folder `key` on to what it holds, folders first.
  void propagate_locked(const std::string& key);
  // A new file for `path`, with a generation of its own.
  std::shared_ptr<SimFile> new_file_locked(const std::string& path);

  SimClock& clock_;
  SimRecorder& recorder_;
  std::string vfs_name_;
  void* vfs_ = nullptr;  // the registered sqlite3_vfs

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SimFile>> files_;  // by key_of(path)
  std::set<std::string> folders_;                          // keys
  std::map<std::string, std::string> folder_dacls_;        // by key; absent: kInheritedDacl
  std::map<std::string, std::string> folder_owners_;       // by key; absent: SYSTEM
  std::map<std::string, Link> links_;                      // by own_key()
  std::map<SimFileOp, std::string> failures_;
  std::map<std::string, std::shared_ptr<SimShm>> shms_;  // by the database's key
  std::uint64_t last_generation_ = 0;
};

}  // namespace platform::sim
