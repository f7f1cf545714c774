#include "monitor/sessions/session_ops.h"

#include <gtest/gtest.h>

#include "common/testing/sim_context.h"

namespace sessions {
namespace {

using platform::SessionState;
using platform::sim::SimOp;

class SessionOpsTest : public ::testing::Test, protected common::testing::SimContext {
 protected:
  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }
};

TEST_F(SessionOpsTest, ListsActiveSessionsWithANameInWindowsOrder) {
  const auto console_session = pc.log_on("ana");
  const auto remote = pc.log_on("ana", /*remote=*/true);
  const auto parent = pc.log_on("pai", /*remote=*/true);
  pc.disconnect(parent);
  pc.add_session(40, "RDP-Tcp#40", SessionState::kActive, "");
  pc.add_session(41, "RDP-Tcp#41", SessionState::kConnected, "bia");
  EXPECT_EQ(get_active_sessions(pc.platform().sessions),
            (std::vector<common::ActiveSession>{{console_session, "ana"}, {remote, "ana"}}));
}

TEST_F(SessionOpsTest, FailuresLeaveSessionsOut) {
  pc.log_on("ana");
  pc.fail_next(SimOp::kEnumerateSessions);
  EXPECT_TRUE(get_active_sessions(pc.platform().sessions).empty());
  const auto bia = pc.log_on("bia", /*remote=*/true);
  pc.fail_next(SimOp::kQueryUserName);
  EXPECT_EQ(get_active_sessions(pc.platform().sessions),
            (std::vector<common::ActiveSession>{{bia, "bia"}}))
      << "the first name query failed";
  EXPECT_EQ(get_active_sessions(pc.platform().sessions).size(), 2u);
}

TEST_F(SessionOpsTest, LockDisconnectsWithoutWaiting) {
  const auto session = pc.log_on("ana");
  lock_session(ctx, session);
  EXPECT_EQ(pc.recorder().args_of("disconnect_session"),
            (std::vector<std::vector<std::string>>{{std::to_string(session), "false"}}));
  EXPECT_TRUE(get_active_sessions(pc.platform().sessions).empty());
  EXPECT_EQ(console(), "");
}

TEST_F(SessionOpsTest, FailedDisconnectFallsBackToTsdiscon) {
  const auto session = pc.log_on("ana");
  pc.fail_next(SimOp::kDisconnectSession);
  lock_session(ctx, session);
  EXPECT_EQ(console(), "Aviso: WTSDisconnectSession falhou para a sessão " +
                           std::to_string(session) + ". A tentar usar o comando tsdiscon...\n");
  EXPECT_EQ(pc.recorder().args_of("run_tool"),
            (std::vector<std::vector<std::string>>{{"tsdiscon", std::to_string(session)}}));
  EXPECT_TRUE(get_active_sessions(pc.platform().sessions).empty()) << "tsdiscon disconnected it";

  const auto again = pc.log_on("ana");
  pc.fail_next(SimOp::kDisconnectSession);
  pc.fail_next({SimOp::kToolExit, "tsdiscon"});
  lock_session(ctx, again);  // both fail: nothing more happens now
  EXPECT_EQ(get_active_sessions(pc.platform().sessions).size(), 1u);
}

TEST_F(SessionOpsTest, MessageBoxCarriesUtf16LengthsAndItsStyle) {
  const auto session = pc.log_on("ana");
  send_message(pc.platform().sessions, session, "Mensagem dos Pais", "Olá 🎮!");
  send_message(pc.platform().sessions, session, "", "");
  EXPECT_EQ(pc.recorder().args_of("send_message"),
            (std::vector<std::vector<std::string>>{
                {std::to_string(session), "Mensagem dos Pais", "34", "Olá 🎮!", "14", "65600", "0",
                 "false"},
                {std::to_string(session), "", "0", "", "0", "65600", "0", "false"}}));
}

TEST(Utf16Length, CountsCodeUnitsTwoBytesEach) {
  struct Case {
    const char* text;
    std::uint32_t bytes;
  };
  for (const Case c :
       {Case{"", 0}, Case{"abc", 6}, Case{"ã", 2}, Case{"\u23F0", 2}, Case{"🎮", 4}, Case{"a🎮b", 8},
        Case{"\xff", 2}, Case{"\xe2\x8f", 2}, Case{"\xf0\x9f\x8e!", 4}, Case{"\xed\xa0\x80", 6}}) {
    EXPECT_EQ(utf16_byte_length(c.text), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace sessions
