// The names file for the tray: the one file of the data folder that the
// Users may read, since the database, the PC code file and the logs are
// SYSTEM's and the Administrators' alone. It holds the `username` of every
// `users` row whose `is_monitored` is true, one a line, sorted by their
// UTF-8 bytes, each line ended by "\n".
//
// Used on the engine's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/agent_database.h"
#include "common/context.h"

namespace store {

// The file's text for the database on `db`. Throws DbError. A name that is
// empty or holds a line break, which no Windows account has, is left out.
std::string monitored_accounts_text(common::Connection& db);

class MonitoredAccountsFile {
 public:
  // `ctx` outlives this.
  explicit MonitoredAccountsFile(const common::Context& ctx) : ctx_(ctx) {}

  // Reads the names on `db` and, when they differ from what this last wrote
  // (always at the first call), replaces the file whole, readable by the
  // Users. The names are not read again while the database is the one they
  // were last read from, with the same change counter. Never throws: when the names cannot be read
  // or the file cannot be replaced (a reader holds it open), the next call tries again, and only
  // the first failure of a run of them is logged.
  void update(common::LazyConnection& db);

 private:
  const common::Context& ctx_;
  std::optional<std::string> written_;
  bool failing_ = false;
  // The database the written names were read from and its change counter.
  std::optional<std::pair<std::string, std::uint32_t>> written_from_;
};

}  // namespace store
