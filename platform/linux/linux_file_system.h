// Real files on Linux. The read-only attribute is the file's write
// permission: a file without any write bit reads as read-only, and clearing
// the attribute gives the owner write permission back.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace platform::linux_backend {

// The agent's data folder, which monitor and tray share: PARENTAL_DATA_DIR,
// or /var/lib/parental when that is unset or empty, without a trailing "/".
std::string agent_data_folder_from_environment();

// The folder of a user's own log files from the values of XDG_STATE_HOME and
// HOME: $XDG_STATE_HOME/parental, or $HOME/.local/state/parental when the
// first is unset or not an absolute path (the XDG rule); nullopt when
// neither gives an absolute path.
std::optional<std::string> user_log_folder(const std::optional<std::string>& xdg_state_home,
                                           const std::optional<std::string>& home);

class LinuxFileSystem final : public FileSystem {
 public:
  explicit LinuxFileSystem(std::string data_folder) : data_folder_(std::move(data_folder)) {}

  std::string data_folder() override { return data_folder_; }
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
  std::string sqlite_vfs_name() override { return {}; }

 private:
  std::string data_folder_;
};

}  // namespace platform::linux_backend
