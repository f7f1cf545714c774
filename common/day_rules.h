// The rules of an account's day that both the engine's lock decision and the
// account's status document derive, defined once so the two never drift:
// the allowed-hours and school-hours windows, the school-hours exemption and
// whether the daily allowance is spent. Times of day are HH:MM texts,
// compared as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/database.h"

namespace common {

// A window of the day, from `start_time` inclusive to `end_time` exclusive.
struct DayWindow {
  std::string start_time;
  std::string end_time;
};

// The account's enabled row of `table` ("user_schedules" or "school_hours")
// for `weekday` (0 for Monday), if any. Throws what the database throws, and
// std::runtime_error when the row lacks a bound.
std::optional<DayWindow> enabled_day_window(Connection& db, std::string_view table,
                                            std::int64_t user_id, int weekday);

// Where `now` falls against an allowed-hours window.
enum class ScheduleSide { kWithin, kEarly, kLate };
ScheduleSide side_of_schedule(const DayWindow& schedule, std::string_view now);

bool is_in_school_hours(const std::optional<DayWindow>& school_hours, std::string_view now);

// School hours that neither count towards the limit nor block exempt the
// account from counting.
inline bool is_school_hours_exempt(bool in_school_hours, bool school_hours_counts,
                                   bool school_hours_blocks) {
  return in_school_hours && !school_hours_counts && !school_hours_blocks;
}

// The used minutes reached the day's total limit, and neither the schedule
// bonus nor a school-hours exemption lifts it.
inline bool is_daily_allowance_spent(bool used_reaches_limit, bool has_schedule_bonus,
                                     bool school_hours_exempt) {
  return used_reaches_limit && !has_schedule_bonus && !school_hours_exempt;
}

}  // namespace common
