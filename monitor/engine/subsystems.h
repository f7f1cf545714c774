// The operations of the other subsystems that the engine's cycle calls, in
// the places the cycle gives them. Each default does nothing; the program
// and the tests provide their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/database.h"
#include "monitor/engine/engine_state.h"
#include "monitor/sessions/session_ops.h"
#include "platform/clock.h"

namespace engine {

class Subsystems {
 public:
  virtual ~Subsystems() = default;

  // Program start, after the log redirection and before the database's
  // legacy move, with or without --setup: the cloud part settles the PC code.
  virtual void prepare(const common::Context& /*ctx*/) {}

  // Start-up: the watcher thread that sets the event at logons and unlocks.
  virtual void start_session_watcher(platform::WaitableEvent& /*wake_event*/) {}

  // The cloud sync pass. May throw; the cycle logs it and goes on.
  virtual void sync_all(const std::string& /*db_path*/,
                        const SecondsTracker& /*active_seconds_tracker*/) {}

  // DNS hardening and clean-ups; each reports its own failures.
  virtual void disable_secure_dns_policy() {}
  virtual void block_public_dns_resolvers() {}
  virtual void _remove_legacy_stubborn_ip_rule() {}
  virtual void cleanup_hosts_file_once() {}
  // The family-DNS switch: each runs a system tool and waits for it.
  virtual void switch_to_family_dns() {}
  virtual void reset_dns_to_automatic() {}
  virtual void flush_dns_cache() {}

  // The website filter: start() of its thread, and the whole blocked set.
  virtual bool start_sni_filter() { return false; }
  virtual void set_blocked_domains(const DomainSet& /*domains*/) {}

  // Power commands from the panel, on the evaluation connection; run even
  // when nobody is active.
  virtual void run_power_commands(common::Connection& /*db*/,
                                  const std::vector<sessions::ActiveSession>& /*active_sessions*/,
                                  const std::string& /*current_lang*/) {}

  // For a session that passed the lock decision: the application scan, then
  // the per-application rules.
  virtual void scan_user_apps(common::Connection& /*cursor*/, std::int64_t /*user_id*/,
                              const std::string& /*username*/, const std::string& /*today*/,
                              Trackers& /*trackers*/) {}
  virtual void apply_app_rules(common::Connection& /*db*/,
                               const sessions::ActiveSession& /*session*/, std::int64_t /*user_id*/,
                               const std::string& /*today*/, bool /*woken_by_event*/,
                               const std::string& /*current_lang*/, Trackers& /*trackers*/) {}
};

}  // namespace engine
