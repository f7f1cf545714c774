// The transaction rule, the kept statements, savepoint units and the row
// access of the one connection type, on the simulated disk and on real files.
#include "common/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "platform/testing/test_pc.h"

namespace common {
namespace {

using platform::testing::Backend;
using platform::testing::TestPc;

class DatabaseTest : public ::testing::TestWithParam<Backend> {
 protected:
  Connection open() {
    Connection db = Connection::open(pc.path("t.db"), pc.files().sqlite_vfs_name());
    db.execute("PRAGMA busy_timeout = 5000");
    return db;
  }
  std::int64_t count(Connection& db) {
    return db.query_row("SELECT COUNT(*) AS n FROM t")->integer("n");
  }

  TestPc pc{GetParam()};
};

TEST_P(DatabaseTest, WritesWaitForCommitWhileReadsAndSchemaStatementsActAtOnce) {
  Connection writer = open();
  Connection reader = open();
  writer.execute("CREATE TABLE t (a INTEGER)");
  EXPECT_FALSE(writer.in_transaction()) << "a schema statement outside a transaction commits";
  EXPECT_EQ(count(reader), 0);
  EXPECT_FALSE(reader.in_transaction()) << "a read opens no transaction";

  for (const char* sql : {"INSERT INTO t VALUES (1)", "  update t SET a = 2",
                          "REPLACE INTO t VALUES (3)", "-- note\nDELETE FROM t WHERE a = 2"}) {
    SCOPED_TRACE(sql);
    writer.execute(sql);
    EXPECT_TRUE(writer.in_transaction());
  }
  EXPECT_EQ(count(writer), 1);
  EXPECT_EQ(count(reader), 0) << "uncommitted rows are not seen by another connection";
  writer.commit();
  EXPECT_FALSE(writer.in_transaction());
  EXPECT_EQ(count(reader), 1);

  writer.execute("INSERT INTO t VALUES (4)");
  writer.close();
  EXPECT_EQ(count(reader), 1) << "closing without commit discards";

  {
    Connection dropped = open();
    dropped.execute("INSERT INTO t VALUES (5)");
  }
  EXPECT_EQ(count(reader), 1) << "destroying without commit discards";
}

TEST_P(DatabaseTest, SchemaStatementInsideATransactionWaitsForItsCommit) {
  Connection db = open();
  db.execute("CREATE TABLE t (a)");
  db.execute("INSERT INTO t VALUES (1)");
  db.execute("CREATE TABLE u (b)");
  db.rollback();
  EXPECT_FALSE(db.query_row("SELECT name FROM sqlite_master WHERE name = 'u'"));
  EXPECT_EQ(count(db), 0);
}

TEST_P(DatabaseTest, RowsAreReadByColumnNameWithSqliteConversions) {
  Connection db = open();
  db.execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT, b BOOLEAN)");
  db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
             {std::int64_t{42}, 1.5, std::string("héllo"), nullptr, std::int64_t{1}});
  const auto row = db.query_row("SELECT * FROM t");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->integer("i"), 42);
  EXPECT_EQ(row->text("i"), "42");
  EXPECT_EQ(row->real("r"), 1.5);
  EXPECT_EQ(row->text("r"), "1.5");
  EXPECT_EQ(row->integer("r"), 1);
  EXPECT_EQ(row->text("s"), "héllo");
  EXPECT_EQ(row->integer("s"), 0);
  EXPECT_TRUE(row->is_null("n"));
  EXPECT_EQ(row->text("n"), "");
  EXPECT_EQ(row->integer("b"), 1);
  EXPECT_EQ(db.query_row("SELECT 5.0 AS whole, CAST(5.0 AS TEXT) AS by_sqlite")->text("whole"),
            db.query_row("SELECT CAST(5.0 AS TEXT) AS t")->text("t"));
  EXPECT_THROW((void)(*row)["missing"], DbError);
  EXPECT_EQ(row->columns(), (std::vector<std::string>{"i", "r", "s", "n", "b"}));
}

// A real read as an integer loses its fraction toward zero and, past the
// 64-bit integers, holds at the nearest limit, as SQLite's own conversion
// does; NaN, which SQLite never stores, reads as 0.
TEST(RowInteger, RealsBeyondTheIntegersHoldAtTheLimits) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    Value stored;
    std::int64_t read;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {9223372036854775808.0, INT64_MAX},            // 2^63, the first real past the integers
      {9223372036854774784.0, 9223372036854774784},  // the last real below it
      {-9223372036854775808.0, INT64_MIN},
      {kInfinity, INT64_MAX},
      {-kInfinity, INT64_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::string("12.7"), 12},
      {std::string("1e300"), INT64_MAX},
      {std::string("-inf"), INT64_MIN},
      {std::string("nan"), 0},
  };
  Connection db = Connection::open(":memory:", "");
  const auto columns = std::make_shared<const std::vector<std::string>>(1, "v");
  for (const Case& c : cases) {
    const Row row(columns, {c.stored});
    SCOPED_TRACE(row.text("v"));
    EXPECT_EQ(row.integer("v"), c.read);
    if (const auto* real = std::get_if<double>(&c.stored); real && std::isfinite(*real)) {
      EXPECT_EQ(db.query_row("SELECT CAST(? AS INTEGER) AS v", {*real})->integer("v"), c.read)
          << "as SQLite converts it";
    }
  }
}

TEST_P(DatabaseTest, FailuresCarrySqliteCodeAndMessage) {
  Connection db = open();
  try {
    db.execute("SELECT * FROM nowhere");
    FAIL() << "expected a failure";
  } catch (const DbError& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_ERROR);
    EXPECT_STREQ(e.what(), "no such table: nowhere");
  }
}

TEST_P(DatabaseTest, KeptStatementsFollowSchemaChangesAndHoldNoLockBetweenRuns) {
  Connection db = open();
  Connection other = open();
  db.execute("CREATE TABLE t (a INTEGER UNIQUE)");
  db.execute("INSERT INTO t VALUES (?)", {std::int64_t{1}});
  db.commit();
  EXPECT_EQ(db.query("SELECT * FROM t").front().columns(), (std::vector<std::string>{"a"}));

  other.execute("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'x'");
  const auto rows = db.query("SELECT * FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().columns(), (std::vector<std::string>{"a", "b"}))
      << "the kept statement is prepared again with the new column";
  EXPECT_EQ(rows.front().text("b"), "x");

  EXPECT_THROW(db.execute("INSERT INTO t (a, b) VALUES (?, ?)", {std::int64_t{1}, "dup"}), DbError);
  db.execute("INSERT INTO t (a, b) VALUES (?, ?)", {std::int64_t{2}});
  db.commit();
  EXPECT_TRUE(db.query_row("SELECT b FROM t WHERE a = 2")->is_null("b"))
      << "a failed run leaves the statement usable, and no value stays bound";

  other.execute("BEGIN EXCLUSIVE");
  other.execute("INSERT INTO t (a) VALUES (3)");
  other.commit();
  EXPECT_EQ(db.query_row("SELECT COUNT(*) AS n FROM t")->integer("n"), 3)
      << "no kept statement held a lock that the exclusive writer waited for";
}

TEST_P(DatabaseTest, EachTextVisitsRowsAsRowTextReadsThemAndSkipsNull) {
  Connection db = open();
  db.execute("CREATE TABLE t (v)");
  db.execute("INSERT INTO t VALUES ('a.example'), (NULL), (7), (2.5), (X'6869')");
  std::vector<std::string> seen;
  db.for_each_text("SELECT v FROM t ORDER BY rowid", {},
                   [&](std::string_view text) { seen.emplace_back(text); });
  std::vector<std::string> by_rows;
  for (const auto& row : db.query("SELECT v FROM t ORDER BY rowid")) {
    if (!row.is_null("v")) by_rows.push_back(row.text("v"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a.example", "7", "2.5", "hi"}));
  EXPECT_EQ(seen, by_rows);
}

TEST_P(DatabaseTest, EachRowVisitsTheValuesThatQueryReads) {
  Connection db = open();
  db.execute("CREATE TABLE t (a, b)");
  db.execute("INSERT INTO t VALUES ('a.example', NULL), (7, 2.5), (X'6869', '')");
  std::vector<std::vector<Value>> seen;
  db.for_each_row("SELECT a, b FROM t ORDER BY rowid", {}, [&](std::span<const ValueView> row) {
    std::vector<Value>& values = seen.emplace_back();
    for (const ValueView& view : row) values.push_back(to_value(view));
  });
  std::vector<std::vector<Value>> by_rows;
  for (const auto& row : db.query("SELECT a, b FROM t ORDER BY rowid")) {
    by_rows.push_back({row["a"], row["b"]});
  }
  EXPECT_EQ(seen, by_rows);
  EXPECT_EQ(seen[2][0], Value("hi"));
}

TEST_P(DatabaseTest, ChangeCounterMovesWithEachCommitThatWrites) {
  Connection db = open();
  EXPECT_EQ(db.file_change_counter(), std::nullopt) << "no file opened yet";
  db.execute("CREATE TABLE t (a)");
  const auto start = db.file_change_counter();
  ASSERT_TRUE(start.has_value());

  Connection other = open();
  EXPECT_EQ(count(other), 0);
  ASSERT_TRUE(db.begin_write_transaction());
  db.commit();
  EXPECT_EQ(db.file_change_counter(), start) << "reads and a commit that wrote nothing";

  other.execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(db.file_change_counter(), start) << "not before the commit";
  other.commit();
  const auto after_insert = db.file_change_counter();
  EXPECT_NE(after_insert, start) << "another connection's commit";
  db.execute("DELETE FROM t");
  db.commit();
  EXPECT_NE(db.file_change_counter(), after_insert) << "its own commit";
}

TEST_P(DatabaseTest, WriteAheadLogLetsAReaderKeepItsViewWhileAWriterCommits) {
  Connection writer = open();
  ASSERT_EQ(writer.query_row("PRAGMA journal_mode = WAL")->text("journal_mode"), "wal");
  writer.execute("CREATE TABLE t (a)");
  Connection reader = open();
  const std::string index = pc.path("t.db-shm");
  EXPECT_TRUE(pc.files().exists(index)) << "the log's index beside the file while in use";

  reader.execute("BEGIN");
  EXPECT_EQ(count(reader), 0);
  writer.execute("INSERT INTO t VALUES (1)");
  writer.commit();
  EXPECT_EQ(count(reader), 0) << "the reader's view stays until its transaction ends";
  ASSERT_TRUE(writer.begin_write_transaction()) << "a reader holds up no writer";
  writer.execute("INSERT INTO t VALUES (2)");
  writer.commit();
  reader.rollback();
  EXPECT_EQ(count(reader), 2);

  Connection exclusive = open();
  exclusive.begin_exclusive_transaction();
  EXPECT_FALSE(writer.begin_write_transaction()) << "one writer at a time";
  EXPECT_EQ(count(reader), 2) << "and readers still read";
  exclusive.rollback();

  for (Connection* c : {&writer, &reader, &exclusive}) c->close();
  EXPECT_FALSE(pc.files().exists(index)) << "gone with the last connection";
  EXPECT_FALSE(pc.files().exists(pc.path("t.db-wal")));
  Connection again = open();
  EXPECT_EQ(count(again), 2) << "the log was written into the file";
}

TEST_P(DatabaseTest, ChangeReadingInTheWriteAheadLogMovesWithEveryConnectionsCommit) {
  Connection db = open();
  (void)db.query_row("PRAGMA journal_mode = WAL");
  db.execute("CREATE TABLE t (a)");
  const auto start = db.file_change_counter();
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(db.file_change_counter(), start) << "reads move nothing";

  Connection other = open();
  EXPECT_NE(other.file_change_counter(), start) << "no two connections read the same";
  other.execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(db.file_change_counter(), start) << "not before the commit";
  other.commit();
  const auto after_insert = db.file_change_counter();
  EXPECT_NE(after_insert, start) << "another connection's commit, read outside a transaction";
  db.execute("DELETE FROM t");
  db.commit();
  EXPECT_NE(db.file_change_counter(), after_insert) << "its own commit";
}

// A table t holding 0, committed; `reader` sees what `db` has committed.
class SavepointTest : public DatabaseTest {
 protected:
  SavepointTest() {
    db.execute("CREATE TABLE t (a INTEGER)");
    db.execute("INSERT INTO t VALUES (0)");
    db.commit();
  }
  std::vector<std::int64_t> values(Connection& connection) {
    std::vector<std::int64_t> result;
    for (const auto& row : connection.query("SELECT a FROM t ORDER BY a")) {
      result.push_back(row.integer("a"));
    }
    return result;
  }
  void insert(std::int64_t value) { db.execute("INSERT INTO t VALUES (?)", {value}); }

  Connection db = open();
  Connection reader = open();
};

TEST_P(SavepointTest, UnitThatOnlyReadsOpensNoTransaction) {
  db.open_savepoint();
  EXPECT_EQ(values(db), (std::vector<std::int64_t>{0}));
  db.execute("CREATE TABLE u (b)");
  EXPECT_FALSE(db.in_transaction()) << "reads and schema statements act at once, as outside";
  db.roll_back_savepoint();
  EXPECT_TRUE(reader.query_row("SELECT name FROM sqlite_master WHERE name = 'u'"));
  EXPECT_THROW(
      {
        db.open_savepoint();
        db.open_savepoint();
      },
      DbError);
  db.roll_back_savepoint();
}

TEST_P(SavepointTest, RollingBackAUnitUndoesOnlyWhatItWroteSinceItsLastCommitOrKeep) {
  insert(1);  // before the unit: stays
  db.open_savepoint();
  insert(2);
  db.commit();  // the unit's writes so far are committed with the rest
  insert(3);
  db.keep_savepoint_writes();
  insert(4);
  db.roll_back_savepoint();
  EXPECT_TRUE(db.in_transaction()) << "the transaction of 3 goes on";
  EXPECT_EQ(values(db), (std::vector<std::int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(values(reader), (std::vector<std::int64_t>{0, 1, 2}));
  db.commit();
  EXPECT_EQ(values(reader), (std::vector<std::int64_t>{0, 1, 2, 3}));

  {
    Savepoint unit(db);
    insert(5);
    unit.release();
  }
  {
    Savepoint unit(db);
    insert(6);
  }  // left without release: undone
  db.commit();
  EXPECT_EQ(values(reader), (std::vector<std::int64_t>{0, 1, 2, 3, 5}));
}

TEST_P(SavepointTest, UnitWhoseTransactionEndedUnderItHasNothingToUndo) {
  insert(1);
  db.open_savepoint();
  insert(2);
  db.execute("ROLLBACK");  // as SQLite does by itself on some failures
  EXPECT_NO_THROW(db.roll_back_savepoint());
  EXPECT_FALSE(db.in_transaction());
  db.open_savepoint();
  insert(3);
  db.release_savepoint();
  db.commit();
  EXPECT_EQ(values(reader), (std::vector<std::int64_t>{0, 3}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SavepointTest, ::testing::Values(Backend::kSim, Backend::kLinux),
                         platform::testing::BackendTestName());

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::Values(Backend::kSim, Backend::kLinux),
                         platform::testing::BackendTestName());

TEST(SqliteSetUp, ConnectionsTakeNoLockAroundEachCallAndNoMemoryIsCounted) {
  TestPc pc(Backend::kSim);
  Connection db = Connection::open(pc.path("t.db"), pc.files().sqlite_vfs_name());
  db.execute("CREATE TABLE t (a)");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_db_mutex(raw), nullptr) << "SQLite runs in its multi-thread mode";
  sqlite3_close(raw);
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST(SimDatabase, LockHeldPastTheBusyTimeoutFailsAfterFiveSimulatedSeconds) {
  TestPc pc(Backend::kSim);
  const std::string path = pc.path("t.db");
  Connection holder = Connection::open(path, pc.files().sqlite_vfs_name());
  holder.execute("CREATE TABLE t (a)");
  holder.execute("BEGIN EXCLUSIVE");
  Connection waiter = Connection::open(path, pc.files().sqlite_vfs_name());
  waiter.execute("PRAGMA busy_timeout = 5000");
  const double before = pc.sim().clock().now();
  try {
    waiter.query("SELECT * FROM t");
    FAIL() << "expected the lock to win";
  } catch (const DbError& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_BUSY);
    EXPECT_STREQ(e.what(), "database is locked");
  }
  const double waited = pc.sim().clock().now() - before;
  EXPECT_GE(waited, 4.999);
  EXPECT_LT(waited, 6.0);
  holder.rollback();
  EXPECT_NO_THROW(waiter.query("SELECT * FROM t"));
}

TEST(SimDatabase, WriteTransactionHoldsTheLockFromItsStartOrStepsAside) {
  TestPc pc(Backend::kSim);
  const std::string path = pc.path("t.db");
  const auto open = [&] {
    Connection db = Connection::open(path, pc.files().sqlite_vfs_name());
    db.execute("PRAGMA busy_timeout = 5000");
    return db;
  };
  Connection db = open();
  Connection other = open();
  db.execute("CREATE TABLE t (a)");
  ASSERT_TRUE(db.begin_write_transaction());
  EXPECT_TRUE(db.in_transaction());
  EXPECT_THROW(other.execute("INSERT INTO t VALUES (1)"), DbError) << "the write lock is held";
  other.rollback();
  EXPECT_TRUE(db.query("SELECT a FROM t").empty()) << "reads work inside it";
  db.execute("INSERT INTO t VALUES (2)");
  db.commit();
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(other.query_row("SELECT a FROM t")->integer("a"), 2);

  ASSERT_TRUE(other.begin_write_transaction());
  const double before = pc.sim().clock().now();
  EXPECT_FALSE(db.begin_write_transaction()) << "another writer holds the lock";
  EXPECT_EQ(pc.sim().clock().now(), before) << "without a wait";
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(db.query_row("SELECT a FROM t")->integer("a"), 2) << "reads still run one by one";
  other.execute("INSERT INTO t VALUES (3)");
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (4)"), DbError);
  EXPECT_GE(pc.sim().clock().now() - before, 4.999) << "and a write waits the busy timeout";
  other.rollback();
  db.rollback();

  db.close();
  other.close();
  ASSERT_TRUE(pc.files().set_attributes(path, {platform::FileAttributes::kReadOnly}).is_ok());
  // A file that can only be read reads inside it, and refuses a write as ever.
  Connection reader = open();
  (void)reader.begin_write_transaction();
  EXPECT_EQ(reader.query_row("SELECT a FROM t")->integer("a"), 2);
  try {
    reader.execute("INSERT INTO t VALUES (3)");
    FAIL() << "expected the write to be refused";
  } catch (const DbError& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_READONLY);
  }
}

TEST(SimFileSystem, FileOpenByADatabaseConnectionCanBeNeitherDeletedNorMoved) {
  platform::sim::SimPc pc;
  const std::string path = "C:\\ProgramData\\Parental\\x.db";
  auto db = Connection::open(path, pc.files().sqlite_vfs_name());
  db.execute("CREATE TABLE t (a)");
  EXPECT_NE(pc.files().delete_file(path).message().find("WinError 32"), std::string::npos);
  EXPECT_FALSE(pc.files().move_replacing(path, "C:\\ProgramData\\Parental\\y.db").is_ok());
  db.close();
  EXPECT_TRUE(pc.files().delete_file(path).is_ok());
  EXPECT_EQ(pc.recorder().args_of("delete_file"), (std::vector<std::vector<std::string>>{{path}}));
}

TEST(SimFileSystem, DatabaseCannotBeCreatedInAMissingFolder) {
  platform::sim::SimPc pc;
  EXPECT_THROW(Connection::open("C:\\Nowhere\\x.db", pc.files().sqlite_vfs_name()), DbError);
}

}  // namespace
}  // namespace common
