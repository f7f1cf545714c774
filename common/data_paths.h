// The files of the agent's data folder, which `monitor` and `tray` share:
// C:\ProgramData\Parental on Windows and on the simulated PC; on Linux the
// folder named by PARENTAL_DATA_DIR (default /var/lib/parental).
#pragma once

#include <string>

#include "platform/file_system.h"

namespace common {

inline constexpr const char* kDbFileName = "parental_control.db";
// The database of a run that keeps no file: SQLite's memdb VFS, whose names
// beginning with "/" every connection of the process shares while one is
// open.
inline constexpr const char* kMemoryDbUri = "file:/parental_control.db?vfs=memdb";

struct DataPaths {
  explicit DataPaths(platform::FileSystem& files);
  // The paths of a run that must not touch the folder, since it could not
  // be made the agent's own for `reason`: db_path is kMemoryDbUri, and
  // every part that would write, move or read a file there does nothing.
  static DataPaths without_folder(platform::FileSystem& files, std::string reason);

  bool folder_in_use() const { return folder_unused_reason.empty(); }

  std::string folder;
  std::string db_path;          // DB_PATH
  std::string legacy_folder;    // the older subfolder "data"
  std::string legacy_db_path;   // _DATA_SUBFOLDER_DB_PATH
  std::string install_id_path;  // INSTALL_ID_PATH
  std::string monitor_stdout_log;
  std::string monitor_stderr_log;
  // The monitored account names, one a line, the one file Users may read.
  std::string monitored_accounts_path;
  // Why the folder is not used; empty while it is.
  std::string folder_unused_reason;
};

}  // namespace common
