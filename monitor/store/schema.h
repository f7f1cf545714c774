// Opening, moving and repairing the agent's database file.
//
// All run on the engine's thread. None lets a failure escape except
// _connect_db, which throws common::DbError.
#pragma once

#include <cstdint>
#include <optional>

#include "common/agent_database.h"
#include "common/context.h"
#include "common/database.h"
#include "platform/file_system.h"

namespace store {

// The engine's one way into the database: a connection to DB_PATH (created
// empty when missing) with its busy timeout, DB_BUSY_TIMEOUT_MS.
common::Connection _connect_db(const common::Context& ctx);

// Moves a database left in the older subfolder "data" back onto DB_PATH,
// replacing the file there, then clears DB_PATH's read-only attribute.
// Failures are logged; the program's start goes on.
void _migrate_db_back_to_parent_folder(const common::Context& ctx);

// Brings the file at DB_PATH to the full schema, creating what is missing.
// A damaged file is set aside in the data folder and replaced by a new one
// in the same call. Returns users_table_was_missing: true when `users` did
// not exist as the call began or the file was replaced as damaged; false
// otherwise, also when the check itself failed. Whenever it returns true
// with the full schema, global_settings holds a new random "database_id",
// written with the new users table. Works on a connection of its own, closed
// before it returns.
bool _ensure_schema(const common::Context& ctx);

// The schema check as the engine runs it at start-up and in every cycle, on
// the run's shared connection, which it leaves open with no transaction (a
// damaged file's connection is closed before the file is set aside, and the
// next use opens one on the new file). The check for damage and for a
// missing `users` table runs every time; the creation of tables and columns
// is skipped while the file's identity and SQLite's schema version are what
// they were when the last complete check ended, since then there is nothing
// it could add. Its lines are logged either way.
class SchemaCheck {
 public:
  // As _ensure_schema().
  bool run(const common::Context& ctx, common::LazyConnection& db);
  // A commit of the engine's own, which changes no schema, moved the file
  // from identity `before` to `after`: a file the last complete check left
  // is still that file. Any other change since then keeps the next check
  // complete.
  void after_own_commit(const platform::FileIdentity& before, const platform::FileIdentity& after);

 private:
  struct Checked {
    platform::FileIdentity identity;
    std::int64_t schema_version = 0;
  };
  std::optional<Checked> last_complete_;
};

// Damaged files set aside are named "parental_control.damaged-{local date
// and time}.db"; only this many of the newest are kept.
inline constexpr int kKeptDamagedDatabases = 3;

}  // namespace store
