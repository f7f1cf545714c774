// Enforcement while another program holds the database file: the rules last
// read still lock, the minutes counted meanwhile reach the file afterwards,
// and the cycle keeps its period.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "monitor/engine/testing/engine_fixture.h"

namespace engine {
namespace {

using testing::EngineTest;

constexpr const char* kUnwritable = "Aviso: a base de dados não pode ser escrita (";
constexpr const char* kWritableAgain =
    "Base de dados de novo disponível: os minutos contados entretanto foram escritos.";

// What another program does to the file, and how it lets go.
struct Holder {
  const char* name;
  // Holds the file, running cycles as it needs; the result lets go when it
  // goes.
  std::function<std::shared_ptr<void>(platform::sim::SimFileSystem& files,
                                      const std::string& db_path, common::Connection& other,
                                      const std::function<void()>& run_cycle)>
      hold;
};

void PrintTo(const Holder& holder, std::ostream* out) { *out << holder.name; }

const Holder kHolders[] = {
    {"ExclusiveLock",
     [](platform::sim::SimFileSystem&, const std::string&, common::Connection& other,
        const std::function<void()>&) {
       other.begin_exclusive_transaction();
       return std::shared_ptr<void>(&other, [](common::Connection* c) { c->rollback(); });
     }},
    // Windows refuses such an opening while the engine's connection may
    // write, which the engine lets go while the file is locked.
    {"OpenedSharingOnlyReads",
     [](platform::sim::SimFileSystem& files, const std::string& db_path, common::Connection& other,
        const std::function<void()>& run_cycle) {
       EXPECT_EQ(files.hold_open(db_path), nullptr) << "refused while the engine may write";
       other.begin_exclusive_transaction();
       run_cycle();
       other.close();
       auto held = files.hold_open(db_path);
       EXPECT_NE(held, nullptr);
       return held;
     }},
};
class DatabaseOutageTest : public EngineTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(DatabaseOutageTest, RulesLastReadStillLockAndEveryMinuteCountedReachesTheFile) {
  const std::int64_t ana = add_child("ana", 60);
  set_user("ana", "extra_time_minutes = 15");
  const std::int64_t bia = add_child("bia", 120);
  set_used_minutes(bia, 10);
  const std::uint32_t bia_session = pc.log_on("bia");
  run_cycles(6);  // a whole minute, so the outage starts at a minute's start
  ASSERT_EQ(used_minutes(bia), 11);
  set_used_minutes(ana, 75);  // written just before the outage, which reads it

  auto other = db();
  std::shared_ptr<void> held =
      GetParam().hold(pc.files(), paths.db_path, other, [&] { run_cycles(1); });
  const double start = pc.clock().now();
  std::uint32_t ana_session = 0;
  for (int cycle = 0; cycle < 30; ++cycle) {
    run_cycles(1);
    if (cycle == 3) ana_session = pc.log_on("ana", /*remote=*/true);
    if (cycle == 4) {
      EXPECT_EQ(disconnects(ana_session), 1) << "within one cycle of her logon";
    }
  }
  EXPECT_DOUBLE_EQ(pc.clock().now() - start, 300) << "30 cycles of 10 s, waits included";
  EXPECT_EQ(disconnects(bia_session), 0);
  EXPECT_EQ(count_lines("Conta monitorizada: bia -> 16/120 min."), 1);
  EXPECT_EQ(count_lines_starting(kUnwritable), 1);
  held.reset();
  other.close();

  run_cycles(1);
  EXPECT_EQ(used_minutes(bia), 16) << "the 5 minutes of the outage, none lost or doubled";
  EXPECT_EQ(count_lines(kWritableAgain), 1);
  EXPECT_EQ(user_row("ana").integer("extra_time_minutes"), 0) << "taken back by her lock";
  run_cycles(6);
  EXPECT_EQ(used_minutes(bia), 17);
  EXPECT_EQ(count_lines_starting(kUnwritable), 1);
  EXPECT_EQ(count_lines(kWritableAgain), 1);
}

TEST_F(EngineTest, AReaderNeitherHoldsUpTheWritesNorStartsAnOutage) {
  const std::int64_t bia = add_child("bia", 120);
  set_used_minutes(bia, 10);
  pc.log_on("bia");
  run_cycles(6);
  ASSERT_EQ(used_minutes(bia), 11);
  const std::string header = pc.files().file_content(paths.db_path)->substr(18, 2);
  EXPECT_EQ(header, std::string("\x02\x02", 2)) << "the write-ahead log's format";

  auto reader = db();
  reader.execute("BEGIN");
  (void)reader.query("SELECT count(*) FROM users");
  run_cycles(12);
  EXPECT_EQ(used_minutes(bia), 13) << "written while the reader reads";
  EXPECT_EQ(count_lines_starting(kUnwritable), 0);
  reader.rollback();
}

TEST_F(EngineTest, AnOutageAcrossMidnightStartsTheNewDayOnceAndKeepsEachDaysMinutes) {
  set_time(23, 57);
  const std::int64_t bia = add_child("bia", 120);
  set_used_minutes(bia, 10);
  set_user("bia", "extra_time_minutes = 30");
  pc.log_on("bia");
  run_cycles(6);
  ASSERT_EQ(used_minutes(bia), 11);

  auto other = db();
  other.begin_exclusive_transaction();
  run_cycles(30);  // 23:58 to 00:03
  other.rollback();
  run_cycles(1);

  EXPECT_EQ(used_minutes(bia), 13) << "23:58 and 23:59";
  EXPECT_EQ(used_minutes(bia, "2026-03-03"), 3);
  EXPECT_EQ(user_row("bia").integer("extra_time_minutes"), 0) << "the new day's reset, kept";
  EXPECT_EQ(count_lines("Novo dia detetado. A repor tempo extra de todos os utilizadores..."), 1);
  auto reset = db().query_row("SELECT value FROM global_settings WHERE key = 'last_reset_date'");
  EXPECT_EQ(reset->text("value"), "2026-03-03");
}

TEST_F(EngineTest, AMonitorStartedWhileTheFileIsHeldReadsItsRulesWhereItCan) {
  const std::int64_t ana = add_child("ana", 60);
  set_used_minutes(ana, 60);
  auto other = db();
  other.execute("BEGIN");
  (void)other.query("SELECT count(*) FROM users");
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(disconnects(session), 1);
  other.rollback();
}

INSTANTIATE_TEST_SUITE_P(EachHold, DatabaseOutageTest, ::testing::ValuesIn(kHolders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
