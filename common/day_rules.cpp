#include "common/day_rules.h"

#include <stdexcept>

namespace common {

std::optional<DayWindow> enabled_day_window(Connection& db, std::string_view table,
                                            std::int64_t user_id, int weekday) {
  const auto row = db.query_row("SELECT start_time, end_time FROM " + std::string(table) +
                                    " WHERE user_id = ? AND day_of_week = ? AND is_enabled = 1",
                                {user_id, std::int64_t{weekday}});
  if (!row) return std::nullopt;
  if (row->is_null("start_time") || row->is_null("end_time")) {
    throw std::runtime_error(std::string(table) + " sem hora de início ou de fim para o dia " +
                             std::to_string(weekday));
  }
  return DayWindow{row->text("start_time"), row->text("end_time")};
}

ScheduleSide side_of_schedule(const DayWindow& schedule, std::string_view now) {
  if (now < schedule.start_time) return ScheduleSide::kEarly;
  if (now >= schedule.end_time) return ScheduleSide::kLate;
  return ScheduleSide::kWithin;
}

bool is_in_school_hours(const std::optional<DayWindow>& school_hours, std::string_view now) {
  return school_hours && school_hours->start_time <= now && now < school_hours->end_time;
}

}  // namespace common
