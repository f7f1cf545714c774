// The one opener of a connection to the agent's database, for every part of
// both programs: through the file system's SQLite VFS, and with the busy
// timeout by which a connection waits out another's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/database.h"
#include "platform/file_system.h"

namespace common {

// Long enough for another connection's commit; short, so a program that
// holds the file's lock never delays enforcement by more than a second.
inline constexpr int DB_BUSY_TIMEOUT_MS = 1000;

// Opens the database at `db_path`, creating an empty file when none exists;
// kMemoryDbUri opens the process's database in memory. Throws DbError.
Connection open_agent_database(platform::FileSystem& files, const std::string& db_path);
// The same for a reader that never writes: the file must exist, and no
// statement on the connection can change it. Throws DbError.
Connection open_agent_database_read_only(platform::FileSystem& files, const std::string& db_path);

// Puts the file of `db` in the write-ahead-log format, where a commit
// appends to the "-wal" file beside it instead of creating and deleting a
// journal, or, where the VFS cannot share the log's index, keeps its
// rollback journal between commits (journal_mode PERSIST). A database in
// memory is left as it is. Best effort: a file that cannot be changed now
// (locked, read-only, damaged) stays as it is, and the failure shows in the
// next statement that reaches it.
void use_lasting_journal(Connection& db) noexcept;

// The one connection that a run of steps shares (the engine's cycle, its
// start-up), opened by open_agent_database() at its first use, with the
// journal of use_lasting_journal(), and closed by close() or when it goes.
// An opening that fails leaves it closed, so the next use tries again. Each
// step ends with no transaction open: it commits what it keeps, and
// end_step() discards what it left.
class LazyConnection {
 public:
  LazyConnection(platform::FileSystem& files, std::string db_path)
      : files_(files), db_path_(std::move(db_path)) {}
  LazyConnection(const LazyConnection&) = delete;
  LazyConnection& operator=(const LazyConnection&) = delete;

  // The open connection, opened now when it is not. Throws DbError.
  Connection& get();
  bool is_open() const { return db_.has_value(); }
  const std::string& path() const { return db_path_; }
  // Rolls back whatever the step left uncommitted, so that none of it
  // reaches a later step's commit; when even that fails, closes the
  // connection, which discards it as well.
  void end_step() noexcept;
  void close() noexcept { db_.reset(); }
  // Closes the connection when its file is no longer the one at the path
  // (replaced, deleted or rewritten whole, as far as the path's identity
  // tells), its first bytes no longer read as a database's, or a statement
  // found it damaged: the next use opens what the path holds now and sees
  // its state afresh. Nothing of the old file is written into the path: its
  // write-ahead log stays unplayed, and beside a replaced file it is
  // deleted. Does nothing when the connection is closed.
  void close_if_file_changed() noexcept;

 private:
  // The identity of the file where it was opened, without what writes move.
  struct OpenedFile {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const OpenedFile&) const = default;
  };
  std::optional<OpenedFile> opened_file() const;

  platform::FileSystem& files_;
  std::string db_path_;
  std::optional<Connection> db_;
  std::optional<OpenedFile> opened_;
};

}  // namespace common
