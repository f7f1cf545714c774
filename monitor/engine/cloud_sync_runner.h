// The cloud sync beside the cycle: each pass the cycle asks for runs on the
// thread "CloudSync", so the network never delays enforcement. The pass opens
// its own database connections, and reads a copy of the counted seconds taken
// when the cycle asked, so no map is shared between the threads. While a pass
// is running, a request starts none: the cycle asks again in a later cycle.
//
// While the clock is stepped (platform::Clock::stepped()), the pass runs on the
// caller's thread instead, as one step of the cycle, so a simulated PC whose
// time moves only by the cycle's waits stays exact.
//
// Thread-safety: request() and the destructor are the owner's (the engine's
// thread); running() may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "common/log.h"
#include "common/seconds_tracker.h"
#include "monitor/cloud/sync_pass.h"
#include "platform/background_thread.h"
#include "platform/clock.h"

namespace engine {

class CloudSyncRunner {
 public:
  // `pass`, `clock` and `log` outlive the runner.
  CloudSyncRunner(cloud::SyncPass& pass, platform::Clock& clock, common::Log& log)
      : pass_(pass), clock_(clock), log_(log) {}
  // Waits for a pass in flight: each of its network calls ends within the
  // HTTPS client's time limits, and the first that finds the cloud silent
  // ends the pass. A pass asked for and not yet begun is dropped.
  ~CloudSyncRunner() { thread_.stop(); }
  CloudSyncRunner(const CloudSyncRunner&) = delete;
  CloudSyncRunner& operator=(const CloudSyncRunner&) = delete;

  // Starts a pass over the database at `db_path` that reads `seconds` as they
  // stand now, unless one is running; true when one started (or, on a stepped
  // clock, ran). A pass's failure is logged as "Erro no cloud_sync: {e}".
  bool request(const std::string& db_path, const common::SecondsTracker& seconds);
  // From a request that started a pass until that pass has returned.
  bool running() const;

 private:
  struct Job {
    std::string db_path;
    common::SecondsTracker seconds;
  };

  void run_contained(const Job& job) noexcept;
  void serve(const std::stop_token& stop);

  cloud::SyncPass& pass_;
  platform::Clock& clock_;
  common::Log& log_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  // Guarded by mutex_: the pass asked for and not yet taken up by the
  // thread, and whether a pass is asked for or running.
  std::optional<Job> waiting_;
  bool busy_ = false;
  // Last, so it is stopped before anything its body uses goes.
  platform::BackgroundThread thread_{"CloudSync"};
};

}  // namespace engine
