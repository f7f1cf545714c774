// The tray's tests' machine: a simulated PC with the agent's data folder,
// where a test writes monitor's database as it needs it.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "common/data_paths.h"
#include "common/database.h"
#include "platform/sim/sim_pc.h"
#include "tray/account.h"

namespace tray {

struct TrayPc {
  TrayPc() { (void)pc.files().create_directories(paths.folder); }

  // A `users` table with `rows` of (username, is_monitored as SQL).
  void make_users(std::initializer_list<std::pair<const char*, const char*>> rows) {
    common::Connection db = common::Connection::open(paths.db_path, pc.files().sqlite_vfs_name());
    db.execute("CREATE TABLE users (username TEXT PRIMARY KEY, is_monitored INTEGER DEFAULT 0)");
    for (const auto& [name, monitored] : rows) {
      db.execute(std::string("INSERT INTO users VALUES (?, ") + monitored + ")", {name});
    }
    db.commit();
  }
  bool monitored(const std::string& name) { return is_monitored_account(pc.files(), paths, name); }

  platform::sim::SimPc pc;
  common::DataPaths paths{pc.files()};
};

}  // namespace tray
