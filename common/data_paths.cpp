#include "common/data_paths.h"

#include <utility>

namespace common {

DataPaths::DataPaths(platform::FileSystem& files)
    : folder(files.data_folder()),
      db_path(files.join(folder, kDbFileName)),
      legacy_folder(files.join(folder, "data")),
      legacy_db_path(files.join(legacy_folder, kDbFileName)),
      install_id_path(files.join(folder, "install_id.txt")),
      monitor_stdout_log(files.join(folder, "monitor_stdout.log")),
      monitor_stderr_log(files.join(folder, "monitor_stderr.log")),
      monitored_accounts_path(files.join(folder, "monitored_accounts.txt")) {}

DataPaths DataPaths::without_folder(platform::FileSystem& files, std::string reason) {
  DataPaths paths(files);
  paths.db_path = kMemoryDbUri;
  paths.folder_unused_reason = reason.empty() ? "?" : std::move(reason);
  return paths;
}

}  // namespace common
