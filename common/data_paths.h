// The files of the agent's data folder, which `monitor` and `tray` share:
// C:\ProgramData\Parental on Windows and on the simulated PC; on Linux the
// folder named by PARENTAL_DATA_DIR (default /var/lib/parental).
#pragma once

#include <string>

#include "platform/file_system.h"

namespace common {

inline constexpr const char* kDbFileName = "parental_control.db";

struct DataPaths {
  explicit DataPaths(platform::FileSystem& files);

  std::string folder;
  std::string db_path;          // DB_PATH
  std::string legacy_folder;    // the older subfolder "data"
  std::string legacy_db_path;   // _DATA_SUBFOLDER_DB_PATH
  std::string install_id_path;  // INSTALL_ID_PATH
  std::string monitor_stdout_log;
  std::string monitor_stderr_log;
  // The monitored account names, one a line, the one file Users may read.
  std::string monitored_accounts_path;
};

}  // namespace common
