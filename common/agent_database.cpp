#include "common/agent_database.h"

namespace common {

Connection open_agent_database(platform::FileSystem& files, const std::string& db_path) {
  Connection db = Connection::open(db_path, files.sqlite_vfs_name());
  db.execute("PRAGMA busy_timeout = " + std::to_string(DB_BUSY_TIMEOUT_MS));
  return db;
}

}  // namespace common
