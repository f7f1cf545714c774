// The transaction rule and the row access of the one connection type, on
// the simulated disk and on real files.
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

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::Values(Backend::kSim, Backend::kLinux),
                         platform::testing::BackendTestName());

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
