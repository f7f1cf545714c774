// A simulated PC's context with the agent's database reached as the engine
// reaches it, for tests that set the clock and write rows straight in.
#pragma once

#include <initializer_list>
#include <string_view>

#include "common/testing/sim_context.h"
#include "monitor/store/schema.h"

namespace store::testing {

struct StoreContext : common::testing::SimContext {
  void set_local_time(int year, int month, int day, int hour, int minute, int second = 0) {
    pc.clock().set_now(pc.clock().local_to_epoch(year, month, day, hour, minute, second));
  }
  // Monday 2026-03-02, the tests' today, at the given time.
  void set_time(int hour, int minute, int second = 0) {
    set_local_time(2026, 3, 2, hour, minute, second);
  }

  common::Connection db() { return _connect_db(ctx); }
  // Runs one statement and commits it.
  void sql(std::string_view statement, std::initializer_list<common::Value> params = {}) {
    auto connection = db();
    connection.execute(statement, params);
    connection.commit();
  }
};

}  // namespace store::testing
