#include "monitor/store/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/agent_database.h"
#include "common/db_tables.h"
#include "common/text.h"

namespace store {
namespace {

using common::Connection;
using common::Context;
using common::DbError;
using platform::FileSystem;
using platform::Status;

// The files beside a database that hold part of its content: its rollback
// journal and its write-ahead log.
constexpr std::string_view kContentSuffixes[] = {"-journal", "-wal"};
// The write-ahead log's index, which SQLite builds again from the log.
constexpr std::string_view kIndexSuffix = "-shm";
constexpr std::string_view kDamagedPrefix = "parental_control.damaged-";
constexpr std::string_view kDamagedSuffix = ".db";

Status clear_read_only(FileSystem& files, const std::string& path) {
  platform::FileAttributes attributes;
  if (Status got = files.get_attributes(path, &attributes); !got.is_ok()) return got;
  if (!attributes.read_only()) return Status::ok();
  attributes.bits &= ~platform::FileAttributes::kReadOnly;
  return files.set_attributes(path, attributes);
}

// Moves a database file together with its rollback journal and its
// write-ahead log. Either left beside `to` belongs to the file being
// replaced; SQLite would play it back into the moved file, so it goes, and so
// does a log index on either side.
Status move_database_file(FileSystem& files, const std::string& from, const std::string& to) {
  if (Status moved = files.move_replacing(from, to); !moved.is_ok()) return moved;
  for (const std::string_view suffix : kContentSuffixes) {
    const std::string from_part = from + std::string(suffix);
    const std::string to_part = to + std::string(suffix);
    Status status = Status::ok();
    if (files.exists(from_part)) {
      status = files.move_replacing(from_part, to_part);
    } else if (files.exists(to_part)) {
      status = files.delete_file(to_part);
    }
    if (!status.is_ok()) return status;
  }
  for (const std::string& path : {from, to}) {
    const std::string index = path + std::string(kIndexSuffix);
    if (files.exists(index)) {
      if (Status deleted = files.delete_file(index); !deleted.is_ok()) return deleted;
    }
  }
  return Status::ok();
}

// Whether the legacy database, and its journal and write-ahead log when
// there are, belong to SYSTEM or the Administrators. A standard user may
// create files where the legacy folder lies, so a file of anyone else is not
// moved in over the database; the warning names it. An owner that cannot be
// read is not trusted.
bool legacy_database_is_trusted(const Context& ctx) {
  const std::string& database = ctx.paths.legacy_db_path;
  std::vector<std::string> paths{database};
  for (const std::string_view suffix : kContentSuffixes) {
    if (ctx.platform.files.exists(database + std::string(suffix))) {
      paths.push_back(database + std::string(suffix));
    }
  }
  for (const std::string& path : paths) {
    bool trusted = false;
    const Status owner = ctx.platform.folder_security.owner_is_trusted(path, &trusted);
    if (!owner.is_ok()) {
      ctx.log.line("Aviso: a base de dados " + path +
                   " foi deixada onde está porque não foi possível confirmar que o seu dono é o "
                   "sistema ou os administradores: " +
                   owner.message());
      return false;
    }
    if (!trusted) {
      ctx.log.line("Aviso: a base de dados " + path +
                   " foi deixada onde está porque o seu dono não é o sistema nem os "
                   "administradores.");
      return false;
    }
  }
  return true;
}

bool is_damaged_copy_name(std::string_view name) {
  return name.size() > kDamagedPrefix.size() + kDamagedSuffix.size() &&
         name.substr(0, kDamagedPrefix.size()) == kDamagedPrefix &&
         name.substr(name.size() - kDamagedSuffix.size()) == kDamagedSuffix;
}

// Deletes all but the newest kKeptDamagedDatabases set-aside files. Their
// names sort by the time they carry; a same-second duplicate's "-N" sorts
// after its first. Best effort: what cannot be listed or deleted stays.
void prune_damaged_copies(const Context& ctx) {
  FileSystem& files = ctx.platform.files;
  std::vector<std::string> names;
  if (!files.list_files(ctx.paths.folder, &names).is_ok()) return;
  std::vector<std::string> stems;
  for (const std::string& name : names) {
    if (is_damaged_copy_name(name))
      stems.push_back(name.substr(0, name.size() - kDamagedSuffix.size()));
  }
  if (stems.size() <= kKeptDamagedDatabases) return;
  std::sort(stems.begin(), stems.end());
  for (std::size_t i = 0; i + kKeptDamagedDatabases < stems.size(); ++i) {
    const std::string path = files.join(ctx.paths.folder, stems[i] + std::string(kDamagedSuffix));
    (void)files.delete_file(path);
    for (const std::string_view suffix : {kContentSuffixes[0], kContentSuffixes[1], kIndexSuffix}) {
      const std::string beside = path + std::string(suffix);
      if (files.exists(beside)) (void)files.delete_file(beside);
    }
  }
}

// Moves the damaged DB_PATH aside under a name with the local date and
// time, so that what it held stays recoverable by hand.
Status set_aside_damaged_database(const Context& ctx) {
  if (!ctx.paths.folder_in_use()) return Status::failure("a pasta de dados não é usada");
  FileSystem& files = ctx.platform.files;
  const platform::LocalTime t = ctx.platform.clock.local_time(ctx.platform.clock.now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  const std::string stem = std::string(kDamagedPrefix) + stamp;
  std::string target = files.join(ctx.paths.folder, stem + std::string(kDamagedSuffix));
  for (int n = 2; files.exists(target); ++n) {
    target =
        files.join(ctx.paths.folder, stem + "-" + std::to_string(n) + std::string(kDamagedSuffix));
  }
  if (Status moved = move_database_file(files, ctx.paths.db_path, target); !moved.is_ok()) {
    return moved;
  }
  prune_damaged_copies(ctx);
  return Status::ok();
}

bool is_tolerated_add_column_error(int primary_code) {
  switch (primary_code) {
    case SQLITE_ERROR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_INTERRUPT:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
      return true;
    default:
      return false;
  }
}

// The table's column names, lower-cased (SQLite compares them so).
std::vector<std::string> column_names(Connection& db, std::string_view table) {
  std::vector<std::string> names;
  for (const auto& row : db.query("PRAGMA table_info(" + std::string(table) + ")")) {
    names.push_back(common::ascii_lower(row.text("name")));
  }
  return names;
}

// ALTER TABLE ... ADD COLUMN for a column the table lacks, whose ordinary
// failures are passed over. Damage and other errors propagate. A column the
// table has is skipped: adding it would fail as "duplicate column", which is
// passed over too, so only the cost differs.
void add_column_tolerated(Connection& db, const std::vector<std::string>& existing,
                          std::string_view table, std::string_view name,
                          std::string_view declaration) {
  if (std::find(existing.begin(), existing.end(), common::ascii_lower(name)) != existing.end()) {
    return;
  }
  try {
    db.execute("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(name) + " " +
               std::string(declaration));
  } catch (const DbError& e) {
    if (!is_tolerated_add_column_error(e.primary_code())) throw;
  }
}

struct DamageCheck {
  bool users_table_was_missing = false;
  std::optional<std::int64_t> schema_version;  // when the file could be read
};

std::int64_t schema_version(Connection& db) {
  return db.query_row("PRAGMA schema_version")->integer("schema_version");
}

// Step 2 of the check: whether `users` is missing, and what to do about a
// file SQLite cannot read.
DamageCheck check_users_table_and_damage(const Context& ctx, common::LazyConnection& shared) {
  try {
    Connection& db = shared.get();
    const auto row = db.query_row(
        "SELECT EXISTS (SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'users') "
        "AS has_users, schema_version FROM pragma_schema_version");
    return {.users_table_was_missing = !row->integer("has_users"),
            .schema_version = row->integer("schema_version")};
  } catch (const DbError& e) {
    // A damaged file can be set aside only once no connection holds it.
    shared.close();
    const std::string text = common::ascii_lower(e.what());
    if (text.find("file is not a database") == std::string::npos &&
        text.find("malformed") == std::string::npos) {
      ctx.log.line(
          "Aviso: falha transitória ao verificar o esquema da BD (não é corrupção, não mexe em "
          "nada): " +
          std::string(e.what()));
      return {};
    }
    if (Status aside = set_aside_damaged_database(ctx); !aside.is_ok()) {
      ctx.log.line("Aviso: não foi possível remover a BD corrompida: " + aside.message());
      return {};
    }
    ctx.log.line("[Reparação] Base de dados corrompida encontrada e substituída por uma nova.");
    return {.users_table_was_missing = true, .schema_version = std::nullopt};
  } catch (const std::exception&) {
    return {};
  }
}

constexpr const char* kTablesReady = "Tabelas SQL verificadas e preparadas com sucesso.";
constexpr const char* kMigrationsChecked = "Migrações da BD verificadas.";

// Step 3; true when it completed.
bool create_tables_other_than_users(const Context& ctx, common::LazyConnection& shared) {
  namespace t = common::db_tables;
  try {
    Connection& db = shared.get();
    db.execute(t::create_weekday_window_table("user_schedules"));
    db.execute(t::create_weekday_window_table("school_hours"));
    db.execute(t::kCreateDailyUsage);
    db.execute(t::kCreateBlockedSites);
    db.execute(t::kCreateBlockedSitesChanges);
    for (const std::string& trigger : t::blocked_sites_change_triggers()) db.execute(trigger);
    db.execute(t::kAddBlockedSitesChangesRow);
    db.execute(t::kCreateAppRules);
    db.execute(t::kCreateSeenApps);
    const auto seen_apps_columns = column_names(db, "seen_apps");
    for (const t::Column& column : t::seen_apps_added_columns()) {
      add_column_tolerated(db, seen_apps_columns, "seen_apps", column.name, column.declaration);
    }
    db.execute(t::kCreateAppDailyUsage);
    db.execute(t::kCreateAppUsageLog);
    db.commit();
    ctx.log.line(kTablesReady);
    return true;
  } catch (const std::exception& e) {
    shared.end_step();
    ctx.log.line("Aviso ao inicializar tabelas: " + std::string(e.what()));
    return false;
  }
}

std::string create_users_statement() {
  namespace t = common::db_tables;
  std::string sql = "CREATE TABLE IF NOT EXISTS users (\n";
  const auto columns = t::users_columns().first(t::kUsersCreateColumnCount);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += "    " + std::string(columns[i].name) + " " + std::string(columns[i].declaration);
    sql += i + 1 < columns.size() ? ",\n" : "\n)";
  }
  return sql;
}

// A users table made anew comes with a new random database id, in the same
// transaction, so a reader that remembers the id can tell a re-created
// database (a new file, or its users table made again) from the one it saw.
constexpr std::string_view kNewDatabaseId =
    "INSERT OR REPLACE INTO global_settings (key, value) "
    "VALUES ('database_id', lower(hex(randomblob(16))))";

// Step 5; true when it completed.
bool create_users_and_migrate(const Context& ctx, common::LazyConnection& shared,
                              bool users_table_was_missing) {
  namespace t = common::db_tables;
  try {
    Connection& db = shared.get();
    db.execute(t::kCreateGlobalSettings);
    if (users_table_was_missing) db.execute(kNewDatabaseId);
    db.execute(create_users_statement());
    const auto users_columns = column_names(db, "users");
    for (std::string_view name : t::users_added_columns()) {
      add_column_tolerated(db, users_columns, "users", name, t::users_column(name).declaration);
    }
    db.commit();
    ctx.log.line(kMigrationsChecked);
    return true;
  } catch (const std::exception& e) {
    shared.end_step();
    ctx.log.line("Aviso: não foi possível verificar migrações da BD: " + std::string(e.what()));
    return false;
  }
}

}  // namespace

Connection _connect_db(const Context& ctx) {
  return common::open_agent_database(ctx.platform.files, ctx.paths.db_path);
}

void _migrate_db_back_to_parent_folder(const Context& ctx) {
  if (!ctx.paths.folder_in_use()) return;
  FileSystem& files = ctx.platform.files;
  const common::DataPaths& paths = ctx.paths;
  const Status status = [&] {
    if (files.exists(paths.legacy_db_path) && legacy_database_is_trusted(ctx)) {
      if (Status made = files.create_directories(paths.folder); !made.is_ok()) return made;
      if (Status moved = move_database_file(files, paths.legacy_db_path, paths.db_path);
          !moved.is_ok()) {
        return moved;
      }
      ctx.log.line("[Migração] Base de dados movida de volta para " + paths.db_path);
    }
    if (files.exists(paths.db_path)) return clear_read_only(files, paths.db_path);
    return Status::ok();
  }();
  if (!status.is_ok()) {
    ctx.log.line("Aviso: falha ao mover a base de dados de volta para a pasta normal: " +
                 status.message());
  }
}

bool _ensure_schema(const Context& ctx) {
  common::LazyConnection db(ctx.platform.files, ctx.paths.db_path);
  return SchemaCheck().run(ctx, db);
}

void SchemaCheck::after_own_commit(const platform::FileIdentity& before,
                                   const platform::FileIdentity& after) {
  if (last_complete_ && last_complete_->identity == before) last_complete_->identity = after;
}

bool SchemaCheck::run(const Context& ctx, common::LazyConnection& db) {
  FileSystem& files = ctx.platform.files;
  const std::string& path = ctx.paths.db_path;
  const bool on_disk = ctx.paths.folder_in_use();
  if (on_disk && files.exists(path)) (void)clear_read_only(files, path);
  const DamageCheck check = check_users_table_and_damage(ctx, db);
  platform::FileIdentity identity;
  const bool unchanged = on_disk && last_complete_ && !check.users_table_was_missing &&
                         check.schema_version == last_complete_->schema_version &&
                         files.get_identity(path, &identity).is_ok() &&
                         identity == last_complete_->identity;
  if (!unchanged) last_complete_.reset();

  bool complete = true;
  if (unchanged) {
    ctx.log.line(kTablesReady);
  } else {
    complete = create_tables_other_than_users(ctx, db);
  }
  // Withdraws any standing request of this thread to keep the PC awake.
  ctx.platform.power.set_thread_execution_state(platform::Power::kEsContinuous);
  if (unchanged) {
    ctx.log.line(kMigrationsChecked);
    return check.users_table_was_missing;
  }
  complete = create_users_and_migrate(ctx, db, check.users_table_was_missing) && complete;

  // What the complete check left, read after its own writes.
  if (complete) {
    try {
      Checked checked;
      checked.schema_version = schema_version(db.get());
      if (on_disk && files.get_identity(path, &checked.identity).is_ok()) last_complete_ = checked;
    } catch (const std::exception&) {
      // Without the version the next check is complete again.
    }
  }
  return check.users_table_was_missing;
}

}  // namespace store
