#include "common/db_tables.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace common::db_tables {
namespace {

constexpr Column kUsersColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"username", "TEXT UNIQUE"},
    {"is_monitored", "BOOLEAN DEFAULT 0"},
    {"daily_limit_minutes", "INTEGER DEFAULT 120"},
    {"extra_time_minutes", "INTEGER DEFAULT 0"},
    {"is_blocked_now", "BOOLEAN DEFAULT 0"},
    {"block_type", "TEXT DEFAULT 'none'"},
    {"dns_filtering", "BOOLEAN DEFAULT 1"},
    {"limit_0", "INTEGER DEFAULT 120"},
    {"limit_1", "INTEGER DEFAULT 120"},
    {"limit_2", "INTEGER DEFAULT 120"},
    {"limit_3", "INTEGER DEFAULT 120"},
    {"limit_4", "INTEGER DEFAULT 120"},
    {"limit_5", "INTEGER DEFAULT 120"},
    {"limit_6", "INTEGER DEFAULT 120"},
    {"is_active_on_pc", "BOOLEAN DEFAULT 1"},
    // Columns below this line were added to the table after its creation.
    {"full_name", "TEXT DEFAULT ''"},
    {"daily_reminder", "TEXT DEFAULT ''"},
    {"last_reminder_date", "TEXT DEFAULT ''"},
    {"instant_message", "TEXT DEFAULT ''"},
    {"power_command", "TEXT DEFAULT ''"},
    {"break_lock_enabled", "BOOLEAN DEFAULT 0"},
    {"break_lock_days", "TEXT DEFAULT '0,1,2,3,4,5,6'"},
    {"break_locked_until_ts", "REAL DEFAULT 0"},
    {"schedule_bonus_limit", "INTEGER DEFAULT 0"},
    {"manual_block_until", "TEXT DEFAULT ''"},
    {"school_hours_counts", "BOOLEAN DEFAULT 0"},
    {"school_hours_blocks", "BOOLEAN DEFAULT 0"},
    {"volume_command", "TEXT DEFAULT ''"},
    {"volume_command_ts", "REAL DEFAULT 0"},
    {"volume_locked", "BOOLEAN DEFAULT 0"},
    {"volume_locked_value", "TEXT DEFAULT ''"},
    {"current_volume", "TEXT DEFAULT ''"},
};

constexpr std::string_view kUsersAddedColumns[] = {
    "full_name",
    "is_blocked_now",
    "block_type",
    "dns_filtering",
    "is_active_on_pc",
    "daily_reminder",
    "last_reminder_date",
    "instant_message",
    "power_command",
    "break_lock_enabled",
    "break_lock_days",
    "break_locked_until_ts",
    "schedule_bonus_limit",
    "manual_block_until",
    "school_hours_counts",
    "school_hours_blocks",
    "volume_command",
    "volume_command_ts",
    "volume_locked",
    "volume_locked_value",
    "current_volume",
    "limit_0",
    "limit_1",
    "limit_2",
    "limit_3",
    "limit_4",
    "limit_5",
    "limit_6",
};

constexpr Column kSeenAppsAddedColumns[] = {
    {"friendly_name", "TEXT DEFAULT ''"},
    {"was_active", "INTEGER DEFAULT 0"},
};

// One trigger per kind of write, {event} and {EVENT} its name; each puts the
// row back if it went missing, so that no change goes uncounted.
// A row starts at a random count, far below the largest integer, so the
// counter of one file seldom meets that of another, a file made anew or put
// in its place.
constexpr std::string_view kBlockedSitesChangeTrigger =
    R"(CREATE TRIGGER IF NOT EXISTS blocked_sites_{event}_counted AFTER {EVENT} ON blocked_sites
BEGIN
    INSERT INTO blocked_sites_changes (id, changes)
        VALUES (1, abs(random() % 1000000000000000000))
        ON CONFLICT (id) DO UPDATE SET changes = changes + 1;
END)";

}  // namespace

std::vector<std::string> blocked_sites_change_triggers() {
  std::vector<std::string> triggers;
  for (const auto& [event, upper] : {std::pair{"insert", "INSERT"}, std::pair{"delete", "DELETE"},
                                     std::pair{"update", "UPDATE"}}) {
    std::string trigger(kBlockedSitesChangeTrigger);
    trigger.replace(trigger.find("{event}"), 7, event);
    trigger.replace(trigger.find("{EVENT}"), 7, upper);
    triggers.push_back(std::move(trigger));
  }
  return triggers;
}

std::span<const Column> users_columns() { return kUsersColumns; }
std::span<const std::string_view> users_added_columns() { return kUsersAddedColumns; }
std::span<const Column> seen_apps_added_columns() { return kSeenAppsAddedColumns; }

const Column& users_column(std::string_view name) {
  for (const Column& column : kUsersColumns) {
    if (column.name == name) return column;
  }
  throw std::out_of_range("users has no column " + std::string(name));
}

std::string create_weekday_window_table(std::string_view table) {
  return "CREATE TABLE IF NOT EXISTS " + std::string(table) + R"( (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER,
    day_of_week INTEGER,
    start_time TEXT,
    end_time TEXT,
    is_enabled BOOLEAN DEFAULT 0,
    UNIQUE(user_id, day_of_week),
    FOREIGN KEY(user_id) REFERENCES users(id)
))";
}

const std::string_view kCreateDailyUsage = R"(CREATE TABLE IF NOT EXISTS daily_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER,
    usage_date DATE,
    used_minutes INTEGER DEFAULT 0,
    UNIQUE(user_id, usage_date),
    FOREIGN KEY(user_id) REFERENCES users(id)
))";

const std::string_view kCreateBlockedSites = R"(CREATE TABLE IF NOT EXISTS blocked_sites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER,
    domain TEXT,
    FOREIGN KEY(user_id) REFERENCES users(id),
    UNIQUE(user_id, domain)
))";

const std::string_view kCreateBlockedSitesChanges =
    R"(CREATE TABLE IF NOT EXISTS blocked_sites_changes (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    changes INTEGER NOT NULL DEFAULT 0
))";

const std::string_view kAddBlockedSitesChangesRow =
    "INSERT OR IGNORE INTO blocked_sites_changes (id, changes) "
    "VALUES (1, abs(random() % 1000000000000000000))";

const std::string_view kCreateAppRules = R"(CREATE TABLE IF NOT EXISTS app_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER,
    app_name TEXT,
    limit_minutes INTEGER,
    FOREIGN KEY(user_id) REFERENCES users(id)
))";

const std::string_view kCreateSeenApps = R"(CREATE TABLE IF NOT EXISTS seen_apps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER,
    app_name TEXT,
    UNIQUE(user_id, app_name),
    FOREIGN KEY(user_id) REFERENCES users(id)
))";

const std::string_view kCreateAppDailyUsage = R"(CREATE TABLE IF NOT EXISTS app_daily_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER,
    app_name TEXT,
    usage_date DATE,
    used_minutes INTEGER DEFAULT 0,
    UNIQUE(user_id, app_name, usage_date),
    FOREIGN KEY(user_id) REFERENCES users(id)
))";

const std::string_view kCreateAppUsageLog = R"(CREATE TABLE IF NOT EXISTS app_usage_log (
    user_id INTEGER,
    usage_date TEXT,
    app_name TEXT,
    minutes INTEGER DEFAULT 0,
    PRIMARY KEY (user_id, usage_date, app_name)
))";

const std::string_view kCreateGlobalSettings = R"(CREATE TABLE IF NOT EXISTS global_settings (
    key TEXT PRIMARY KEY,
    value TEXT
))";

}  // namespace common::db_tables
