// The definition of the agent's database, compiled into both programs: the
// tables, their columns with declared types and defaults, and the order in
// which an older file's missing columns are added. Declared types are part
// of the file format (SQLite derives each column's affinity from them).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common::db_tables {

struct Column {
  std::string_view name;
  std::string_view declaration;  // type, key and default, as in CREATE TABLE
};

// Every column of `users`, in the order of a new database.
std::span<const Column> users_columns();
// How many of users_columns(), from the first, the CREATE statement holds;
// the rest exist only as added columns.
inline constexpr std::size_t kUsersCreateColumnCount = 16;
// The columns an older `users` may lack, in the order they are added.
std::span<const std::string_view> users_added_columns();
const Column& users_column(std::string_view name);

// CREATE TABLE IF NOT EXISTS statements.
// `user_schedules` and `school_hours` share one form: a window of the day
// per account and weekday.
std::string create_weekday_window_table(std::string_view table);
extern const std::string_view kCreateDailyUsage;
extern const std::string_view kCreateBlockedSites;
// The change counter of `blocked_sites`: one row, whose `changes` moves with
// every row that any writer inserts, deletes or updates there, kept so by the
// triggers below. A reader that remembers it knows without reading the table
// whether the table changed. The first statement creates the table, the
// second puts its row back when missing, at a random count; then one trigger
// per kind of write.
extern const std::string_view kCreateBlockedSitesChanges;
extern const std::string_view kAddBlockedSitesChangesRow;
std::vector<std::string> blocked_sites_change_triggers();
extern const std::string_view kCreateAppRules;
// Holds `id`, `user_id` and `app_name`; kSeenAppsAddedColumns follow.
extern const std::string_view kCreateSeenApps;
extern const std::string_view kCreateAppDailyUsage;
extern const std::string_view kCreateAppUsageLog;
extern const std::string_view kCreateGlobalSettings;

std::span<const Column> seen_apps_added_columns();

}  // namespace common::db_tables
