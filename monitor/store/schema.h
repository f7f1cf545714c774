// Opening, moving and repairing the agent's database file.
//
// All three run on the engine's thread. None lets a failure escape except
// _connect_db, which throws common::DbError.
#pragma once

#include "common/context.h"
#include "common/database.h"

namespace store {

// The engine's one way into the database: a connection to DB_PATH (created
// empty when missing) with "PRAGMA busy_timeout = 5000" executed on it.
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
// written with the new users table.
bool _ensure_schema(const common::Context& ctx);

// Damaged files set aside are named "parental_control.damaged-{local date
// and time}.db"; only this many of the newest are kept.
inline constexpr int kKeptDamagedDatabases = 3;

}  // namespace store
