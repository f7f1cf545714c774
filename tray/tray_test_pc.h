// The tray's tests' machine: a simulated PC with the agent's data folder,
// where a test leaves what `monitor` writes as it needs it.
#pragma once

#include <string>
#include <string_view>

#include "common/data_paths.h"
#include "platform/sim/sim_pc.h"
#include "tray/account.h"

namespace tray {

struct TrayPc {
  TrayPc() { (void)pc.files().create_directories(paths.folder); }

  // The database, of which the tray sees only that it exists, and the
  // monitored-accounts file holding `names`.
  void make_data(std::string_view names) {
    (void)pc.files().write_file(paths.db_path, "SQLite format 3");
    (void)pc.files().write_file(paths.monitored_accounts_path, names);
  }
  bool monitored(const std::string& name) { return is_monitored_account(pc.files(), paths, name); }

  platform::sim::SimPc pc;
  common::DataPaths paths{pc.files()};
  // The account's own folder of its log files, %LOCALAPPDATA%\Parental.
  std::string log_folder = "C:\\Users\\ana\\AppData\\Local\\Parental";
};

}  // namespace tray
