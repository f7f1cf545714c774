// The one opener of a connection to the agent's database, for every part of
// both programs: through the file system's SQLite VFS, and with the busy
// timeout by which a connection waits out another's lock.
#pragma once

#include <string>

#include "common/database.h"
#include "platform/file_system.h"

namespace common {

inline constexpr int DB_BUSY_TIMEOUT_MS = 5000;

// Opens the database at `db_path`, creating an empty file when none exists.
// Throws DbError.
Connection open_agent_database(platform::FileSystem& files, const std::string& db_path);

}  // namespace common
