#include "common/agent_database.h"

namespace common {

Connection open_agent_database(platform::FileSystem& files, const std::string& db_path,
                               int busy_timeout_ms) {
  // A memdb URI's own "vfs" takes precedence over the file system's.
  Connection db = Connection::open(db_path, files.sqlite_vfs_name());
  db.execute("PRAGMA busy_timeout = " + std::to_string(busy_timeout_ms));
  return db;
}

Connection open_agent_database_read_only(platform::FileSystem& files, const std::string& db_path) {
  Connection db = Connection::open_read_only(db_path, files.sqlite_vfs_name());
  db.execute("PRAGMA busy_timeout = " + std::to_string(DB_BUSY_TIMEOUT_MS));
  return db;
}

Connection& LazyConnection::get() {
  if (!db_) db_.emplace(open_agent_database(files_, db_path_));
  return *db_;
}

void LazyConnection::end_step() noexcept {
  if (!db_ || !db_->in_transaction()) return;
  try {
    db_->rollback();
  } catch (...) {
    close();
  }
}

}  // namespace common
