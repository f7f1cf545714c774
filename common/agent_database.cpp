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

void use_lasting_journal(Connection& db) noexcept {
  try {
    const auto mode = db.query_row("PRAGMA journal_mode = WAL");
    const std::string now = mode ? mode->text("journal_mode") : std::string();
    if (now != "wal" && now != "memory") (void)db.query_row("PRAGMA journal_mode = PERSIST");
    // A checkpoint after one large write gives the disk back, down to 4 MiB.
    (void)db.query_row("PRAGMA journal_size_limit = 4194304");
  } catch (const std::exception&) {
    // As it was; the next opening tries again.
  }
}

std::optional<LazyConnection::OpenedFile> LazyConnection::opened_file() const {
  platform::FileIdentity identity;
  if (!files_.get_identity(db_path_, &identity).is_ok()) return std::nullopt;
  return OpenedFile{identity.volume, identity.file};
}

Connection& LazyConnection::get() {
  if (!db_) {
    db_.emplace(open_agent_database(files_, db_path_));
    opened_ = opened_file();
    use_lasting_journal(*db_);
  }
  return *db_;
}

void LazyConnection::close_if_file_changed() noexcept {
  if (!db_) return;
  // Only a file known to be another, or gone, counts as replaced: closing
  // leaves the log unplayed, so a mere failure to read the identity must
  // never pass for it.
  const std::optional<OpenedFile> now = opened_file();
  if (!opened_) opened_ = now;
  const bool replaced = now ? now != opened_ : !files_.exists(db_path_);
  if (!replaced && !db_->saw_damage() && !db_->file_header_damaged()) return;
  db_->close_leaving_log();
  db_.reset();
  if (!replaced) return;  // the log goes with the damaged file when it is set aside
  // The log and its index beside the path are the replaced file's; SQLite
  // would play the log into the new one. They stay while another connection
  // of the old file holds them.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string beside = db_path_ + suffix;
    if (files_.exists(beside)) (void)files_.delete_file(beside);
  }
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
