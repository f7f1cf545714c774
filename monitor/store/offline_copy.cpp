#include "monitor/store/offline_copy.h"

#include <atomic>
#include <set>
#include <string_view>
#include <vector>

namespace store {
namespace {

using common::Connection;

struct CopiedTable {
  std::string_view name;
  bool today_only;  // only today's rows are read by the cycle
};

constexpr CopiedTable kCopiedTables[] = {
    {"users", false},        {"user_schedules", false}, {"school_hours", false},
    {"daily_usage", true},   {"app_rules", false},      {"app_daily_usage", true},
    {"app_usage_log", true}, {"seen_apps", false},      {"global_settings", false},
};

// The tables whose state at the outage's start merge_into() compares with.
constexpr std::string_view kComparedTables[] = {"users",         "daily_usage", "app_daily_usage",
                                                "app_usage_log", "seen_apps",   "global_settings"};

// Minutes the cycles only ever add to: a row's key and its minutes column.
struct CountedMinutes {
  std::string_view table;
  std::vector<std::string_view> key;
  std::string_view minutes;
};

const CountedMinutes kCountedMinutes[] = {
    {"daily_usage", {"user_id", "usage_date"}, "used_minutes"},
    {"app_daily_usage", {"user_id", "app_name", "usage_date"}, "used_minutes"},
    {"app_usage_log", {"user_id", "usage_date", "app_name"}, "minutes"},
};

constexpr std::string_view kBasePrefix = "base_";
const std::string kCopySchema = "engine_copy";

std::string quoted(std::string_view name) {
  std::string text = "\"";
  for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

std::string join(const std::vector<std::string_view>& names, std::string_view prefix) {
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += std::string(prefix) + std::string(name);
  }
  return text;
}

std::set<std::string> table_names(Connection& db, std::string_view schema) {
  std::set<std::string> names;
  db.for_each_text("SELECT name FROM " + std::string(schema) +
                       ".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                       "ESCAPE '\\'",
                   {}, [&](std::string_view name) { names.emplace(name); });
  return names;
}

// What the copy counted beyond what it held at the outage's start, added to
// the file's rows.
std::string add_counted_minutes(const CountedMinutes& counted) {
  const std::string table(counted.table);
  const std::string minutes(counted.minutes);
  std::string matches;
  for (const std::string_view key : counted.key) {
    if (!matches.empty()) matches += " AND ";
    matches += "b." + std::string(key) + " IS c." + std::string(key);
  }
  const std::string added = "c." + minutes + " - coalesce(b." + minutes + ", 0)";
  return "INSERT INTO main." + table + " (" + join(counted.key, "") + ", " + minutes + ") SELECT " +
         join(counted.key, "c.") + ", " + added + " FROM engine_copy." + table +
         " c LEFT JOIN engine_copy.base_" + table + " b ON " + matches + " WHERE " + added +
         " > 0 ON CONFLICT (" + join(counted.key, "") + ") DO UPDATE SET " + minutes + " = " +
         minutes + " + excluded." + minutes;
}

// A column of `users` that the copy changed, written where the file still
// holds what the copy held at the outage's start.
std::string write_changed_user_column(std::string_view column) {
  const std::string c = quoted(column);
  return "UPDATE main.users SET " + c + " = (SELECT n." + c +
         " FROM engine_copy.users n WHERE n.id = users.id) WHERE id IN (SELECT n.id FROM "
         "engine_copy.users n JOIN engine_copy.base_users b ON b.id = n.id WHERE n." +
         c + " IS NOT b." + c + ") AND " + c + " IS (SELECT b." + c +
         " FROM engine_copy.base_users b WHERE b.id = users.id)";
}

constexpr std::string_view kWriteChangedSettings =
    "INSERT INTO main.global_settings (key, value) SELECT n.key, n.value FROM "
    "engine_copy.global_settings n LEFT JOIN engine_copy.base_global_settings b ON b.key = n.key "
    "WHERE n.value IS NOT b.value AND (SELECT m.value FROM main.global_settings m WHERE m.key = "
    "n.key) IS b.value ON CONFLICT (key) DO UPDATE SET value = excluded.value";

constexpr std::string_view kAddSeenApps =
    "INSERT OR IGNORE INTO main.seen_apps (user_id, app_name, friendly_name) SELECT n.user_id, "
    "n.app_name, n.friendly_name FROM engine_copy.seen_apps n WHERE NOT EXISTS (SELECT 1 FROM "
    "engine_copy.base_seen_apps b WHERE b.user_id IS n.user_id AND b.app_name IS n.app_name)";

std::string next_uri() {
  static std::atomic<int> number{0};
  return "file:/parental-engine-copy-" + std::to_string(++number) + "?vfs=memdb";
}

}  // namespace

OfflineCopy::OfflineCopy() : uri_(next_uri()), keeper_(Connection::open(uri_, "")) {}

template <typename Work>
void OfflineCopy::with_copy_attached(Connection& file, Work&& work) {
  // Attached once for the connection's life: attaching and detaching would
  // make SQLite prepare every statement of the connection again.
  if (!file.has_schema(kCopySchema)) file.execute("ATTACH DATABASE ? AS engine_copy", {uri_});
  try {
    work();
  } catch (...) {
    file.rollback();
    throw;
  }
}

void OfflineCopy::rebuild_schema(Connection& file, std::int64_t schema_version) {
  schema_version_.reset();
  ready_ = false;
  for (const std::string& table : table_names(keeper_, "main")) {
    keeper_.execute("DROP TABLE " + quoted(table));
  }
  std::vector<std::string> statements;
  file.for_each_text(
      "SELECT sql FROM main.sqlite_master WHERE type IN ('table', 'index') AND sql IS NOT NULL "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type = 'index'",
      {}, [&](std::string_view sql) { statements.emplace_back(sql); });
  for (const std::string& statement : statements) keeper_.execute(statement);
  schema_version_ = schema_version;
}

void OfflineCopy::refresh(Connection& file, const std::string& today) {
  const auto counter = file.file_change_counter();
  if (ready_ && counter && counter == change_counter_) return;
  try {
    const std::int64_t version =
        file.query_row("PRAGMA main.schema_version")->integer("schema_version");
    if (version != schema_version_) rebuild_schema(file, version);
    const std::set<std::string> present = table_names(keeper_, "main");
    with_copy_attached(file, [&] {
      for (const CopiedTable& table : kCopiedTables) {
        const std::string name(table.name);
        if (!present.count(name)) continue;
        file.execute("DELETE FROM engine_copy." + name);
        if (table.today_only) {
          file.execute("INSERT INTO engine_copy." + name + " SELECT * FROM main." + name +
                           " WHERE usage_date = ?",
                       {today});
        } else {
          file.execute("INSERT INTO engine_copy." + name + " SELECT * FROM main." + name);
        }
      }
      file.commit();
    });
  } catch (...) {
    // A schema that no longer matches is built again next time.
    schema_version_.reset();
    throw;
  }
  ready_ = true;
  change_counter_ = counter;
}

void OfflineCopy::begin_outage() {
  in_outage_ = true;
  const std::set<std::string> present = table_names(keeper_, "main");
  for (const std::string_view table : kComparedTables) {
    const std::string base = std::string(kBasePrefix) + std::string(table);
    keeper_.execute("DROP TABLE IF EXISTS " + base);
    if (present.count(std::string(table))) {
      keeper_.execute("CREATE TABLE " + base + " AS SELECT * FROM " + std::string(table));
    }
  }
}

void OfflineCopy::merge_into(Connection& file) {
  if (!in_outage_) return;
  const std::set<std::string> present = table_names(keeper_, "main");
  const auto compared = [&](std::string_view table) {
    return present.count(std::string(table)) &&
           present.count(std::string(kBasePrefix) + std::string(table));
  };
  std::vector<std::string> user_columns;
  if (compared("users")) {
    for (const auto& row : keeper_.query("PRAGMA main.table_info(users)")) {
      if (row.text("name") != "id") user_columns.push_back(row.text("name"));
    }
  }
  with_copy_attached(file, [&] {
    file.begin_exclusive_transaction();
    for (const CountedMinutes& counted : kCountedMinutes) {
      if (compared(counted.table)) file.execute(add_counted_minutes(counted));
    }
    if (compared("seen_apps")) file.execute(kAddSeenApps);
    for (const std::string& column : user_columns) file.execute(write_changed_user_column(column));
    if (compared("global_settings")) file.execute(kWriteChangedSettings);
    file.commit();
  });
  discard_outage();
}

void OfflineCopy::discard_outage() {
  in_outage_ = false;
  change_counter_.reset();
  for (const std::string_view table : kComparedTables) {
    keeper_.execute("DROP TABLE IF EXISTS " + std::string(kBasePrefix) + std::string(table));
  }
}

}  // namespace store
