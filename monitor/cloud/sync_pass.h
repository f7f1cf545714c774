// The cloud sync as the engine's cycle calls it: one pass in both directions
// between the local database and the cloud.
#pragma once

#include <string>

#include "common/seconds_tracker.h"

namespace cloud {

class SyncPass {
 public:
  virtual ~SyncPass() = default;
  // One pass over the database at `db_path`; `active_seconds_tracker`, when
  // given, supplies each account's counted seconds. May throw: the cycle
  // logs the failure and goes on.
  virtual void sync_all(const std::string& db_path,
                        const common::SecondsTracker* active_seconds_tracker) = 0;
};

}  // namespace cloud
