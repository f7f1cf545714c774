// Files and folders of the PC, at the grain of the Win32 calls the agent uses
// (GetFileAttributesW, MoveFileExW, DeleteFileW, CreateDirectoryW).
//
// Paths are native paths as UTF-8 text: "C:\ProgramData\Parental\x.db" on
// Windows and on the simulated PC, "/var/lib/parental/x.db" on Linux. Code
// above the platform layer builds them only through join().
//
// Implementations are safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// File attributes as Windows keeps them. Only the read-only bit has a meaning
// on every backend; the others are carried through unchanged.
struct FileAttributes {
  static constexpr std::uint32_t kReadOnly = 0x1;  // FILE_ATTRIBUTE_READONLY
  std::uint32_t bits = 0;

  bool read_only() const { return (bits & kReadOnly) != 0; }
};

// What tells one state of a file at a path from another, so that a cache of
// what the file held can notice it was replaced, deleted and made again, or
// rewritten. On Windows and Linux: the volume, the file's number on it, its
// size and its last-write time; on the simulated disk, a generation number
// that every replacement, new creation and whole rewrite changes. A write
// inside the file (SQLite's) changes the size or time on real files and
// nothing on the simulated disk. On real files a rewrite that keeps the size
// within one tick of the file system's clock can go unseen.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units

  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The folder in which the agent keeps its database, code file and logs.
  virtual std::string data_folder() = 0;

  // `folder` followed by the separator and `name`.
  virtual std::string join(std::string_view folder, std::string_view name) = 0;

  // True when a file or folder exists at `path`. A failed query reads false.
  virtual bool exists(const std::string& path) = 0;

  // Creates `path` and every missing parent folder; succeeds when it exists.
  virtual Status create_directories(const std::string& path) = 0;

  // Names (not paths) of the files directly inside `folder`, in no order.
  virtual Status list_files(const std::string& folder, std::vector<std::string>* names) = 0;

  // Renames `from` onto `to`, replacing a file already at `to`
  // (MoveFileExW with MOVEFILE_REPLACE_EXISTING). Fails when `to` is
  // read-only and, where the system knows it (Windows, the simulated PC),
  // while either file is open.
  virtual Status move_replacing(const std::string& from, const std::string& to) = 0;

  virtual Status get_attributes(const std::string& path, FileAttributes* attributes) = 0;
  virtual Status set_attributes(const std::string& path, FileAttributes attributes) = 0;

  // The identity of the file at `path` now. Fails when there is none.
  virtual Status get_identity(const std::string& path, FileIdentity* identity) = 0;

  // The whole content of the file (ReadFile).
  virtual Status read_file(const std::string& path, std::string* content) = 0;

  // Creates the file, or replaces its content, with `content` (CreateFileW
  // with CREATE_ALWAYS, then WriteFile). Fails when the folder is missing,
  // the file is read-only or, where the system knows it, open.
  virtual Status write_file(const std::string& path, std::string_view content) = 0;

  // Deletes the file (DeleteFileW). Fails when the file is read-only and,
  // where the system knows it, while the file is open.
  virtual Status delete_file(const std::string& path) = 0;

  // Name of the SQLite VFS through which databases on these files are
  // opened; empty for SQLite's default, which reaches the real files.
  virtual std::string sqlite_vfs_name() = 0;
};

}  // namespace platform
