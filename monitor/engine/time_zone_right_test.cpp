// The local clock under the engine once the Users no longer hold the
// time-zone right: a child cannot move it, an administrator's move forward
// across midnight starts the new day once, and moving back and forward
// again neither resets a day twice nor counts into a day already left.
#include "monitor/engine/time_zone_right.h"

#include <gtest/gtest.h>

#include "monitor/engine/testing/engine_fixture.h"

namespace engine {
namespace {

constexpr const char* kNewDay =
    "Novo dia detetado. A repor tempo extra de todos os utilizadores...";

class TimeZoneScenarioTest : public testing::EngineTest {
 protected:
  // Six cycles that are not woken early: one counted minute.
  void run_a_minute() { run_cycles(6); }
};

TEST_F(TimeZoneScenarioTest, OnlyAnAdministratorMovesTheDayAndNoDayStartsTwice) {
  take_time_zone_right_from_users(pc.account_rights(), log);
  pc.add_account("ana");
  pc.add_account("pai", std::nullopt, true, /*admin=*/true);
  const std::int64_t ana = add_child("ana", 120);
  set_user("ana", "extra_time_minutes = 30");
  pc.log_on("ana");
  run_a_minute();  // Monday 2026-03-02, 10:00 UTC, offset 0
  ASSERT_EQ(used_minutes(ana, "2026-03-02"), 1);

  for (const int minutes : {-3 * 60, 14 * 60}) {
    EXPECT_FALSE(pc.change_time_zone(minutes, "ana")) << minutes;
  }
  EXPECT_EQ(pc.clock().settings().utc_offset_minutes, 0);

  struct Step {
    const char* what;
    int offset_minutes;
    std::int64_t used_on_monday;
    std::int64_t used_on_tuesday;
    const char* extra_time;
  };
  const Step steps[] = {
      {"the administrator's move across midnight", 14 * 60, 1, 1, "0"},
      {"back to Monday", 0, 1, 2, "30"},
      {"forward again into Tuesday", 14 * 60, 1, 3, "30"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(pc.change_time_zone(step.offset_minutes, "pai"));
    run_a_minute();
    EXPECT_EQ(count_lines(kNewDay), 1);
    EXPECT_EQ(used_minutes(ana, "2026-03-02"), step.used_on_monday);
    EXPECT_EQ(used_minutes(ana, "2026-03-03").value_or(0), step.used_on_tuesday);
    EXPECT_EQ(user_row("ana").text("extra_time_minutes"), step.extra_time);
    // The panel grants Tuesday's extra time once the day has begun.
    set_user("ana", "extra_time_minutes = 30");
  }
  EXPECT_EQ(disconnects(1), 0);
}

}  // namespace
}  // namespace engine
