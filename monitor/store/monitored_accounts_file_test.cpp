// The names file for the tray on the simulated PC: which names it holds and
// in what order, that it is replaced only when they change, and that a
// reader holding it open only delays the replacement, with one quiet line.
#include "monitor/store/monitored_accounts_file.h"

#include <gtest/gtest.h>

#include "monitor/store/testing/store_context.h"

namespace store {
namespace {

using platform::sim::SimFileOp;

class MonitoredAccountsFileTest : public ::testing::Test, protected testing::StoreContext {
 protected:
  MonitoredAccountsFileTest() {
    (void)_ensure_schema(ctx);
    schema_lines_ = pc.streams().console_text(platform::StdStream::kOutput).size();
  }

  void update() {
    common::LazyConnection connection(pc.files(), paths.db_path);
    file.update(connection);
  }
  std::string names() {
    return pc.files().file_content(paths.monitored_accounts_path).value_or("?");
  }
  std::size_t writes() { return pc.recorder().args_of("create_file_with_dacl").size(); }
  // What was logged after the schema's lines.
  std::string console() {
    return pc.streams().console_text(platform::StdStream::kOutput).substr(schema_lines_);
  }

  MonitoredAccountsFile file{ctx};
  std::size_t schema_lines_ = 0;
};

TEST_F(MonitoredAccountsFileTest, HoldsTheMonitoredNamesSortedByTheirBytesOneALine) {
  sql("INSERT INTO users (username, is_monitored) VALUES "
      "('rui', 1), ('Ana', 1), ('ana', 1), ('João', 1), ('Joana', 1), ('pai', 0), "
      "('mae', NULL), ('', 1), ('linha\nnova', 1), ('texto', 'sim'), ('real', 0.5)");
  auto connection = db();
  EXPECT_EQ(monitored_accounts_text(connection), "Ana\nJoana\nJoão\nana\nreal\nrui\ntexto\n");
}

TEST_F(MonitoredAccountsFileTest, IsWrittenAtTheFirstCallAndReplacedOnlyWhenTheNamesChange) {
  update();
  EXPECT_EQ(names(), "");
  EXPECT_EQ(writes(), 1u) << "an empty list is written too, over what an older run left";

  sql("INSERT INTO users (username, is_monitored) VALUES ('rui', 1), ('pai', 0)");
  update();
  update();
  EXPECT_EQ(names(), "rui\n");
  EXPECT_EQ(writes(), 2u);

  sql("UPDATE users SET is_monitored = 0 WHERE username = 'rui'");
  sql("UPDATE users SET is_monitored = 1 WHERE username = 'pai'");
  update();
  EXPECT_EQ(names(), "pai\n");
  EXPECT_EQ(writes(), 3u);
  EXPECT_EQ(console(), "");
}

TEST_F(MonitoredAccountsFileTest, HeldReaderDelaysTheReplacementWithOneLineForTheWholeRun) {
  sql("INSERT INTO users (username, is_monitored) VALUES ('ana', 1)");
  update();
  sql("INSERT INTO users (username, is_monitored) VALUES ('rui', 1)");
  const std::string line =
      "Aviso: a lista de contas monitorizadas não foi atualizada ([WinError 5] Access is "
      "denied); nova tentativa em cada ciclo.\n";
  {
    const auto reader = pc.files().hold_open(paths.monitored_accounts_path);
    update();
    update();
    EXPECT_EQ(names(), "ana\n") << "the old file stays whole";
    EXPECT_EQ(console(), line);
  }
  update();
  EXPECT_EQ(names(), "ana\nrui\n");

  // A new run of failures, this time of the database, has a line of its own.
  sql("DROP TABLE users");
  update();
  update();
  EXPECT_EQ(console(), line +
                           "Aviso: a lista de contas monitorizadas não foi atualizada (no such "
                           "table: users); nova tentativa em cada ciclo.\n");
  EXPECT_EQ(names(), "ana\nrui\n");
}

TEST_F(MonitoredAccountsFileTest, WriteThatFailsIsTriedAgainAtTheNextCall) {
  sql("INSERT INTO users (username, is_monitored) VALUES ('ana', 1)");
  pc.files().fail_next(SimFileOp::kMove, "[WinError 32] in use");
  update();
  EXPECT_FALSE(pc.files().exists(paths.monitored_accounts_path));
  update();
  EXPECT_EQ(names(), "ana\n");
}

}  // namespace
}  // namespace store
