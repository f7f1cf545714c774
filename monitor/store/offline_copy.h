// The engine's copy, in this process's memory, of what its cycle reads from
// the database: the accounts, their rules, today's minutes, the seen
// applications and the settings (not the blocked sites, which the website
// filter already holds). While the file cannot be written (another program
// holds its lock, or opened it so that it reads only), the cycle runs on the
// copy, so the rules last read are still enforced; once the file can be
// written again, what the cycle added meanwhile is written into it.
//
// The copy lives as long as this object. Used by the engine's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/database.h"

namespace store {

class OfflineCopy {
 public:
  OfflineCopy();
  OfflineCopy(const OfflineCopy&) = delete;
  OfflineCopy& operator=(const OfflineCopy&) = delete;

  // The copy's database, to open as any other (a URI of SQLite's memdb).
  const std::string& uri() const { return uri_; }
  // True once a refresh() has filled the copy.
  bool ready() const { return ready_; }
  // True between begin_outage() and the next merge_into().
  bool in_outage() const { return in_outage_; }

  // Brings the copy up to what `file` holds, rows of dates other than
  // `today` left out where only today's are read; skipped while the file's
  // change counter is where the last refresh saw it. `file` has no
  // transaction open and ends with none. Throws DbError; the copy then
  // stays as it was.
  void refresh(common::Connection& file, const std::string& today);

  // The cycles from now on run on the copy: what it holds now is what
  // merge_into() later compares with.
  void begin_outage();

  // Writes into `file`, inside the transaction the caller holds and
  // commits, what the cycles on the copy changed since begin_outage(): the
  // minutes they counted are added to the file's (so none is lost or
  // counted twice), new seen applications are added, and every other value
  // of `users` and `global_settings` they changed is written where the file
  // still holds what the copy held. Then the outage is over and the next
  // refresh reads the whole file again. Throws DbError; the outage then
  // goes on.
  void merge_into(common::Connection& file);
  // Ends the outage without writing what its cycles changed.
  void discard_outage();

 private:
  // Runs `work` on `file` with the copy attached as "engine_copy", which
  // stays attached: the file's own statements name their tables without a
  // schema, which SQLite looks up in the file first.
  template <typename Work>
  void with_copy_attached(common::Connection& file, Work&& work);
  void rebuild_schema(common::Connection& file, std::int64_t schema_version);

  std::string uri_;
  // Keeps the copy alive: a memdb database goes with its last connection.
  common::Connection keeper_;
  bool ready_ = false;
  bool in_outage_ = false;
  std::optional<std::int64_t> schema_version_;   // of the file the schema came from
  std::optional<std::uint32_t> change_counter_;  // of the file at the last refresh
};

}  // namespace store
