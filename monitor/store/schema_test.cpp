// The database's schema check, repair and legacy move, on the simulated
// disk and on real files; Windows-only behaviour (files in use, injected
// failures, locks outlasting the busy timeout in simulated time) on the
// simulated PC alone.
#include "monitor/store/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "common/db_tables.h"
#include "platform/testing/test_pc.h"

namespace store {
namespace {

using common::Connection;
using platform::FileAttributes;
using platform::testing::Backend;
using platform::testing::TestPc;

constexpr const char* kTablesOk = "Tabelas SQL verificadas e preparadas com sucesso.";
constexpr const char* kMigrationsOk = "Migrações da BD verificadas.";
constexpr const char* kRepaired =
    "[Reparação] Base de dados corrompida encontrada e substituída por uma nova.";

using Lines = std::vector<std::string>;

// The columns of a table as "name TYPE default", in the file's order.
Lines columns_of(Connection& db, const std::string& table) {
  Lines columns;
  for (const auto& row : db.query("PRAGMA table_info(" + table + ")")) {
    std::string column = row.text("name") + " " + row.text("type");
    if (!row.is_null("dflt_value")) column += " " + row.text("dflt_value");
    columns.push_back(column);
  }
  return columns;
}

const Lines kNewUsersColumns = {
    "id INTEGER",
    "username TEXT",
    "is_monitored BOOLEAN 0",
    "daily_limit_minutes INTEGER 120",
    "extra_time_minutes INTEGER 0",
    "is_blocked_now BOOLEAN 0",
    "block_type TEXT 'none'",
    "dns_filtering BOOLEAN 1",
    "limit_0 INTEGER 120",
    "limit_1 INTEGER 120",
    "limit_2 INTEGER 120",
    "limit_3 INTEGER 120",
    "limit_4 INTEGER 120",
    "limit_5 INTEGER 120",
    "limit_6 INTEGER 120",
    "is_active_on_pc BOOLEAN 1",
    "full_name TEXT ''",
    "daily_reminder TEXT ''",
    "last_reminder_date TEXT ''",
    "instant_message TEXT ''",
    "power_command TEXT ''",
    "break_lock_enabled BOOLEAN 0",
    "break_lock_days TEXT '0,1,2,3,4,5,6'",
    "break_locked_until_ts REAL 0",
    "schedule_bonus_limit INTEGER 0",
    "manual_block_until TEXT ''",
    "school_hours_counts BOOLEAN 0",
    "school_hours_blocks BOOLEAN 0",
    "volume_command TEXT ''",
    "volume_command_ts REAL 0",
    "volume_locked BOOLEAN 0",
    "volume_locked_value TEXT ''",
    "current_volume TEXT ''",
};

const Lines kTables = {
    "app_daily_usage", "app_rules",    "app_usage_log", "blocked_sites",  "daily_usage",
    "global_settings", "school_hours", "seen_apps",     "user_schedules", "users"};

class SchemaTest : public ::testing::TestWithParam<Backend> {
 protected:
  // The log lines written since the last call.
  Lines new_lines() {
    const std::string console = pc.console();
    std::istringstream in(console.substr(consumed_));
    consumed_ = console.size();
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  Connection open() { return _connect_db(ctx); }
  Lines tables() {
    Connection db = open();
    Lines names;
    for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'table' "
                                    "AND name != 'sqlite_sequence' ORDER BY name")) {
      names.push_back(row.text("name"));
    }
    return names;
  }
  std::string schema_dump() {
    Connection db = open();
    std::string dump;
    for (const auto& row : db.query("SELECT sql FROM sqlite_master ORDER BY name")) {
      dump += row.text("sql") + ";\n";
    }
    return dump;
  }
  void expect_complete_schema() {
    EXPECT_EQ(tables(), kTables);
    Connection db = open();
    EXPECT_EQ(columns_of(db, "users"), kNewUsersColumns);
    EXPECT_EQ(columns_of(db, "seen_apps"),
              (Lines{"id INTEGER", "user_id INTEGER", "app_name TEXT", "friendly_name TEXT ''",
                     "was_active INTEGER 0"}));
    EXPECT_EQ(columns_of(db, "app_usage_log"),
              (Lines{"user_id INTEGER", "usage_date TEXT", "app_name TEXT", "minutes INTEGER 0"}));
  }
  Lines damaged_copies() {
    std::vector<std::string> names;
    EXPECT_TRUE(pc.files().list_files(paths.folder, &names).is_ok());
    Lines copies;
    for (const auto& name : names) {
      if (name.rfind("parental_control.damaged-", 0) == 0 && name.size() > 3 &&
          name.substr(name.size() - 3) == ".db") {
        copies.push_back(name);
      }
    }
    std::sort(copies.begin(), copies.end());
    return copies;
  }
  void set_read_only(const std::string& path) {
    ASSERT_TRUE(pc.files().set_attributes(path, {FileAttributes::kReadOnly}).is_ok());
  }
  bool is_read_only(const std::string& path) {
    FileAttributes attributes;
    EXPECT_TRUE(pc.files().get_attributes(path, &attributes).is_ok());
    return attributes.read_only();
  }

  TestPc pc{GetParam()};
  common::DataPaths paths{pc.files()};
  common::Log log{pc.sim().streams(), pc.sim().clock(), common::LogRepeats::kEveryLine};
  common::Context ctx{pc.platform(), paths, log};

 private:
  std::size_t consumed_ = 0;
};

TEST_P(SchemaTest, NoFileGetsEveryTableAndColumn) {
  ASSERT_FALSE(pc.files().exists(paths.db_path));
  EXPECT_TRUE(_ensure_schema(ctx));
  EXPECT_EQ(new_lines(), (Lines{kTablesOk, kMigrationsOk}));
  expect_complete_schema();
  EXPECT_EQ(pc.sim().recorder().args_of("set_thread_execution_state"),
            (std::vector<Lines>{{"0x80000000"}}));
}

TEST_P(SchemaTest, UpToDateFileIsLeftAsItIs) {
  ASSERT_TRUE(_ensure_schema(ctx));
  {
    Connection db = open();
    db.execute("INSERT INTO users (username) VALUES ('ana')");
    db.commit();
  }
  const std::string before = schema_dump();
  new_lines();
  EXPECT_FALSE(_ensure_schema(ctx));
  EXPECT_EQ(new_lines(), (Lines{kTablesOk, kMigrationsOk}));
  EXPECT_EQ(schema_dump(), before);
  Connection db = open();
  EXPECT_EQ(db.query_row("SELECT username FROM users")->text("username"), "ana");
}

TEST_P(SchemaTest, DamagedFileIsSetAsideAndReplacedInTheSameCall) {
  // A valid database whose first page is broken, and bytes that are no
  // database at all.
  std::string malformed;
  {
    ASSERT_TRUE(_ensure_schema(ctx));
    Connection db = open();
    db.execute("INSERT INTO users (username) VALUES ('ana')");
    db.commit();
    db.close();
    malformed = *pc.file_content(paths.db_path);
    malformed[100] = '\0';
  }
  const std::string not_a_database(4096, 'x');
  for (const std::string& content : {not_a_database, malformed}) {
    SCOPED_TRACE(content == malformed ? "malformed" : "not a database");
    for (const auto& copy : damaged_copies()) {
      ASSERT_TRUE(pc.files().delete_file(pc.files().join(paths.folder, copy)).is_ok());
    }
    pc.put_file(paths.db_path, content);
    pc.sim().clock().advance(61);
    new_lines();

    EXPECT_TRUE(_ensure_schema(ctx));
    EXPECT_EQ(new_lines(), (Lines{kRepaired, kTablesOk, kMigrationsOk}));
    expect_complete_schema();
    Connection db = open();
    EXPECT_FALSE(db.query_row("SELECT * FROM users")) << "the new database is empty";
    const Lines copies = damaged_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(pc.file_content(pc.files().join(paths.folder, copies[0])), content)
        << "the damaged file stays recoverable";
  }
}

TEST_P(SchemaTest, DroppedUsersTableIsRecreated) {
  ASSERT_TRUE(_ensure_schema(ctx));
  {
    Connection db = open();
    db.execute("DROP TABLE users");
  }
  EXPECT_TRUE(_ensure_schema(ctx));
  expect_complete_schema();
}

// What a reader of the database goes by to tell a re-created database from
// the one it saw: any new users table, in a new file or not, brings a new id.
TEST_P(SchemaTest, EveryNewUsersTableComesWithANewDatabaseId) {
  const auto database_id = [this] {
    Connection db = open();
    const auto row = db.query_row("SELECT value FROM global_settings WHERE key = 'database_id'");
    return row ? row->text("value") : std::string("none");
  };
  ASSERT_TRUE(_ensure_schema(ctx));
  Lines ids{database_id()};
  EXPECT_EQ(ids[0].size(), 32u) << ids[0];
  EXPECT_EQ(ids[0].find_first_not_of("0123456789abcdef"), std::string::npos) << ids[0];

  EXPECT_FALSE(_ensure_schema(ctx));
  EXPECT_EQ(database_id(), ids[0]) << "an up-to-date database keeps its id";

  {
    Connection db = open();
    db.execute("DROP TABLE users");
  }
  ASSERT_TRUE(_ensure_schema(ctx));
  ids.push_back(database_id());
  pc.put_file(paths.db_path, std::string(4096, 'x'));
  ASSERT_TRUE(_ensure_schema(ctx));
  ids.push_back(database_id());
  ASSERT_TRUE(pc.files().delete_file(paths.db_path).is_ok());
  ASSERT_TRUE(_ensure_schema(ctx));
  ids.push_back(database_id());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end())
      << "a dropped users table, a damaged file and a deleted one each bring a new id";
}

TEST_P(SchemaTest, OlderUsersTableGainsMissingColumnsWithDefaults) {
  {
    Connection db = open();
    db.execute(
        "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE, "
        "is_monitored BOOLEAN DEFAULT 0, daily_limit_minutes INTEGER DEFAULT 120, "
        "extra_time_minutes INTEGER DEFAULT 0, limit_0 INTEGER DEFAULT 120, "
        "limit_1 INTEGER DEFAULT 90)");
    db.execute("INSERT INTO users (username, is_monitored, limit_1) VALUES ('ana', 1, 45)");
    db.commit();
  }
  EXPECT_FALSE(_ensure_schema(ctx));
  Connection db = open();
  const auto row = db.query_row("SELECT * FROM users WHERE username = 'ana'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("manual_block_until"), "");
  EXPECT_EQ(row->integer("limit_3"), 120);
  EXPECT_EQ(row->integer("limit_1"), 45) << "existing values stay";
  EXPECT_EQ(row->text("block_type"), "none");
  EXPECT_EQ(row->real("break_locked_until_ts"), 0.0);
  const Lines columns = columns_of(db, "users");
  const Lines expected_start = {"id INTEGER",
                                "username TEXT",
                                "is_monitored BOOLEAN 0",
                                "daily_limit_minutes INTEGER 120",
                                "extra_time_minutes INTEGER 0",
                                "limit_0 INTEGER 120",
                                "limit_1 INTEGER 90",
                                "full_name TEXT ''",
                                "is_blocked_now BOOLEAN 0",
                                "block_type TEXT 'none'"};
  ASSERT_GE(columns.size(), expected_start.size());
  EXPECT_EQ(Lines(columns.begin(), columns.begin() + expected_start.size()), expected_start)
      << "old columns keep their place; missing ones follow in the order they are added";
  EXPECT_EQ(columns.back(), "limit_6 INTEGER 120");
  EXPECT_EQ(columns.size(), kNewUsersColumns.size());
}

TEST_P(SchemaTest, LegacyFileWinsOverTheOneInTheDataFolder) {
  pc.put_file(paths.legacy_db_path, "legacy database");
  pc.put_file(paths.legacy_db_path + "-journal", "legacy journal");
  pc.put_file(paths.db_path, "current database");
  pc.put_file(paths.legacy_db_path + "-wal", "legacy log");
  pc.put_file(paths.db_path + "-journal", "journal of the replaced file");
  pc.put_file(paths.db_path + "-shm", "log index of the replaced file");
  set_read_only(paths.legacy_db_path);

  _migrate_db_back_to_parent_folder(ctx);
  EXPECT_EQ(new_lines(), Lines{"[Migração] Base de dados movida de volta para " + paths.db_path});
  EXPECT_EQ(pc.file_content(paths.db_path), "legacy database");
  EXPECT_EQ(pc.file_content(paths.db_path + "-journal"), "legacy journal");
  EXPECT_EQ(pc.file_content(paths.db_path + "-wal"), "legacy log");
  EXPECT_FALSE(pc.files().exists(paths.db_path + "-shm"));
  EXPECT_FALSE(pc.files().exists(paths.legacy_db_path));
  EXPECT_TRUE(pc.files().exists(paths.legacy_folder)) << "the old folder stays";
  EXPECT_FALSE(is_read_only(paths.db_path));

  _migrate_db_back_to_parent_folder(ctx);
  EXPECT_EQ(new_lines(), Lines{}) << "nothing left to move";
}

TEST_P(SchemaTest, StaleJournalAndLogOfTheReplacedFileAreRemoved) {
  pc.put_file(paths.legacy_db_path, "legacy database");
  pc.put_file(paths.db_path, "current database");
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    pc.put_file(paths.db_path + suffix, "of the replaced file");
  }
  _migrate_db_back_to_parent_folder(ctx);
  EXPECT_EQ(pc.file_content(paths.db_path), "legacy database");
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    EXPECT_FALSE(pc.files().exists(paths.db_path + suffix)) << suffix;
  }
}

TEST_P(SchemaTest, ReadOnlyAttributeIsClearedAtStartAndAtEveryCheck) {
  ASSERT_TRUE(_ensure_schema(ctx));
  set_read_only(paths.db_path);
  _migrate_db_back_to_parent_folder(ctx);
  EXPECT_FALSE(is_read_only(paths.db_path));

  set_read_only(paths.db_path);
  new_lines();
  EXPECT_FALSE(_ensure_schema(ctx));
  EXPECT_FALSE(is_read_only(paths.db_path));
  EXPECT_EQ(new_lines(), (Lines{kTablesOk, kMigrationsOk}));
}

// The engine's check, run again and again by one SchemaCheck on a connection
// that each run closes, as cycles do, with the engine's own commits noted in
// between: whatever else changed since its last complete run is still
// repaired, and every run logs the same lines.
TEST_P(SchemaTest, RepeatedCheckRepairsWhateverChangedSinceItsLastCompleteRun) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool users_table_was_missing;
    Lines lines;
  };
  const std::string older = pc.path("older.db");
  const Case cases[] = {
      {"a table dropped by another connection",
       [&] {
         Connection db = open();
         db.execute("DROP TABLE app_rules");
       },
       false,
       {kTablesOk, kMigrationsOk}},
      {"the file replaced by an older one of the same schema version",
       [&] {
         std::int64_t version = 0;
         {
           Connection db = open();
           version = db.query_row("PRAGMA schema_version")->integer("schema_version");
         }
         {
           // `users` as a new database creates it, before any column is added.
           std::string create = "CREATE TABLE users (";
           for (const auto& column : common::db_tables::users_columns().first(
                    common::db_tables::kUsersCreateColumnCount)) {
             if (column.name != "id") create += ", ";
             create += std::string(column.name) + " " + std::string(column.declaration);
           }
           Connection db = Connection::open(older, pc.files().sqlite_vfs_name());
           db.execute(create + ")");
           db.execute("PRAGMA schema_version = " + std::to_string(version));
         }
         ASSERT_TRUE(pc.files().move_replacing(older, paths.db_path).is_ok());
       },
       false,
       {kTablesOk, kMigrationsOk}},
      {"the file deleted",
       [&] { ASSERT_TRUE(pc.files().delete_file(paths.db_path).is_ok()); },
       true,
       {kTablesOk, kMigrationsOk}},
      {"the file damaged",
       [&] { pc.put_file(paths.db_path, std::string(4096, 'x')); },
       true,
       {kRepaired, kTablesOk, kMigrationsOk}},
  };
  int commits = 0;
  for (const Case& c : cases) {
    // The engine's commit comes before the change, or after it, where the
    // changed file can still take a row.
    for (const bool change_first : {false, true}) {
      if (change_first && c.users_table_was_missing) continue;
      SCOPED_TRACE(std::string(c.name) + (change_first ? ", then an own commit" : ""));
      ASSERT_TRUE(pc.files().create_directories(paths.folder).is_ok());
      SchemaCheck check;
      const auto run = [&] {
        common::LazyConnection db(pc.files(), paths.db_path);
        const bool missing = check.run(ctx, db);
        EXPECT_FALSE(db.is_open() && db.get().in_transaction());
        return missing;
      };
      const auto own_commit = [&] {
        platform::FileIdentity before;
        platform::FileIdentity after;
        ASSERT_TRUE(pc.files().get_identity(paths.db_path, &before).is_ok());
        Connection db = open();
        db.execute("INSERT INTO users (username) VALUES (?)", {"u" + std::to_string(++commits)});
        db.commit();
        ASSERT_TRUE(pc.files().get_identity(paths.db_path, &after).is_ok());
        check.after_own_commit(before, after);
      };
      (void)run();
      new_lines();
      own_commit();
      EXPECT_FALSE(run());
      EXPECT_EQ(new_lines(), (Lines{kTablesOk, kMigrationsOk})) << "an unchanged file";

      if (change_first) {
        c.change();
        own_commit();
      } else {
        own_commit();
        c.change();
      }
      EXPECT_EQ(run(), c.users_table_was_missing);
      EXPECT_EQ(new_lines(), c.lines);
      expect_complete_schema();
      for (const auto& copy : damaged_copies()) {
        ASSERT_TRUE(pc.files().delete_file(pc.files().join(paths.folder, copy)).is_ok());
      }
      ASSERT_TRUE(pc.files().delete_file(paths.db_path).is_ok());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::Values(Backend::kSim, Backend::kLinux),
                         platform::testing::BackendTestName());

class SimSchemaTest : public SchemaTest {};

TEST_P(SimSchemaTest, LockOutlastingTheBusyTimeoutIsTransientAndTouchesNothing) {
  ASSERT_TRUE(_ensure_schema(ctx));
  // Exclusive locking mode, which even a reader of the write-ahead log waits for.
  Connection holder = open();
  holder.execute("PRAGMA locking_mode = EXCLUSIVE");
  holder.execute("BEGIN EXCLUSIVE");
  holder.execute("UPDATE users SET id = id");
  const std::string before = *pc.file_content(paths.db_path);
  new_lines();

  EXPECT_FALSE(_ensure_schema(ctx));
  const Lines lines = new_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Aviso: falha transitória ao verificar o esquema da BD (não é corrupção, não mexe em "
            "nada): database is locked");
  EXPECT_EQ(*pc.file_content(paths.db_path), before);
  EXPECT_EQ(damaged_copies(), Lines{});
  holder.rollback();
}

TEST_P(SimSchemaTest, DamagedFileHeldOpenStaysAndIsRetriedNextTime) {
  pc.put_file(paths.db_path, std::string(4096, 'x'));
  auto holder = Connection::open(paths.db_path, pc.files().sqlite_vfs_name());

  EXPECT_FALSE(_ensure_schema(ctx));
  EXPECT_EQ(new_lines(),
            (Lines{"Aviso: não foi possível remover a BD corrompida: [WinError 32] The process "
                   "cannot access the file because it is being used by another process",
                   "Aviso ao inicializar tabelas: file is not a database",
                   "Aviso: não foi possível verificar migrações da BD: file is not a database"}));
  EXPECT_TRUE(pc.files().exists(paths.db_path));

  holder.close();
  EXPECT_TRUE(_ensure_schema(ctx));
  EXPECT_EQ(new_lines(), (Lines{kRepaired, kTablesOk, kMigrationsOk}));
}

TEST_P(SimSchemaTest, OnlyTheNewestThreeDamagedCopiesAreKept) {
  auto& clock = pc.sim().clock();
  clock.set_now(clock.local_to_epoch(2026, 12, 20, 9, 15, 0));
  for (int i = 0; i < 5; ++i) {
    pc.put_file(paths.db_path, "damaged " + std::to_string(i));
    ASSERT_TRUE(_ensure_schema(ctx));
    if (i != 3) clock.advance(86400 + 3661);  // the fourth and fifth fall in one second
  }
  EXPECT_EQ(damaged_copies(), (Lines{"parental_control.damaged-20261222-111702.db",
                                     "parental_control.damaged-20261223-121803-2.db",
                                     "parental_control.damaged-20261223-121803.db"}));
  EXPECT_EQ(pc.file_content(
                pc.files().join(paths.folder, "parental_control.damaged-20261223-121803-2.db")),
            "damaged 4");
}

TEST_P(SimSchemaTest, FailedLegacyMoveIsLoggedAndTheStartGoesOn) {
  pc.put_file(paths.legacy_db_path, "legacy database");
  pc.sim().files().fail_next(platform::sim::SimFileOp::kMove, "[WinError 5] Access is denied");
  _migrate_db_back_to_parent_folder(ctx);
  EXPECT_EQ(new_lines(), Lines{"Aviso: falha ao mover a base de dados de volta para a pasta "
                               "normal: [WinError 5] Access is denied"});
  EXPECT_TRUE(pc.files().exists(paths.legacy_db_path));
}

// A standard user may create files in the legacy folder: a database, a
// journal or a write-ahead log there moves back only when SYSTEM or the
// Administrators own it.
// Otherwise both stay, the warning names the file, and the rest of the move
// still runs: the current database loses its read-only attribute.
TEST_P(SimSchemaTest, LegacyDatabaseMovesBackOnlyWhenItsOwnerIsTrusted) {
  const std::string journal = paths.legacy_db_path + "-journal";
  const std::string untrusted_line =
      " foi deixada onde está porque o seu dono não é o sistema nem "
      "os administradores.";
  struct Case {
    const char* name;
    const char* database_owner;
    const char* journal_owner;  // nullptr: no journal
    bool owner_query_fails;
    Lines lines;
    std::string beside = "-journal";  // the journal's, or the write-ahead log's
  };
  const Case cases[] = {
      {"the system's",
       "SYSTEM",
       "SYSTEM",
       false,
       {"[Migração] Base de dados movida de volta para " + paths.db_path}},
      {"the administrators'",
       "Administrators",
       nullptr,
       false,
       {"[Migração] Base de dados movida de volta para " + paths.db_path}},
      {"a child's",
       "ana",
       nullptr,
       false,
       {"Aviso: a base de dados " + paths.legacy_db_path + untrusted_line}},
      {"a child's journal",
       "SYSTEM",
       "ana",
       false,
       {"Aviso: a base de dados " + journal + untrusted_line}},
      {"a child's write-ahead log",
       "SYSTEM",
       "ana",
       false,
       {"Aviso: a base de dados " + paths.legacy_db_path + "-wal" + untrusted_line},
       "-wal"},
      {"an owner that cannot be read",
       "SYSTEM",
       nullptr,
       true,
       {"Aviso: a base de dados " + paths.legacy_db_path +
        " foi deixada onde está porque não foi possível confirmar que o seu dono é o sistema ou "
        "os administradores: [WinError 5] Access is denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc fresh(Backend::kSim);
    const common::DataPaths fresh_paths(fresh.files());
    common::Log log(fresh.platform().streams, fresh.platform().clock,
                    common::LogRepeats::kEveryLine);
    const common::Context fresh_ctx{fresh.platform(), fresh_paths, log};
    const bool moved = c.lines[0].rfind("[Migração]", 0) == 0;
    fresh.put_file(fresh_paths.db_path, "current database");
    if (!moved) {
      ASSERT_TRUE(
          fresh.files().set_attributes(fresh_paths.db_path, {FileAttributes::kReadOnly}).is_ok());
    }
    fresh.put_file(fresh_paths.legacy_db_path, "legacy database");
    fresh.sim().files().set_owner(fresh_paths.legacy_db_path, c.database_owner);
    const std::string beside = paths.legacy_db_path + c.beside;
    if (c.journal_owner) {
      fresh.put_file(beside, "legacy journal");
      fresh.sim().files().set_owner(beside, c.journal_owner);
    }
    if (c.owner_query_fails) {
      fresh.sim().files().fail_next(platform::sim::SimFileOp::kGetSecurity,
                                    "[WinError 5] Access is denied");
    }

    _migrate_db_back_to_parent_folder(fresh_ctx);
    std::istringstream console(fresh.console());
    Lines lines;
    for (std::string line; std::getline(console, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(fresh.file_content(fresh_paths.db_path),
              moved ? "legacy database" : "current database");
    EXPECT_EQ(fresh.files().exists(fresh_paths.legacy_db_path), !moved);
    if (c.journal_owner) {
      EXPECT_EQ(fresh.files().exists(beside), !moved);
    }
    FileAttributes attributes;
    ASSERT_TRUE(fresh.files().get_attributes(fresh_paths.db_path, &attributes).is_ok());
    EXPECT_FALSE(attributes.read_only());
  }
}

INSTANTIATE_TEST_SUITE_P(Sim, SimSchemaTest, ::testing::Values(Backend::kSim),
                         platform::testing::BackendTestName());

}  // namespace
}  // namespace store
