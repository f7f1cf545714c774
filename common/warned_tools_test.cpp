// A hung tool, ended at its limit on the simulated PC, gets its own warning
// line; a tool that ends, even failing, gets none.
#include "common/warned_tools.h"

#include <gtest/gtest.h>

#include "common/testing/sim_context.h"

namespace common {
namespace {

using platform::sim::SimFailure;
using platform::sim::SimOp;

TEST(WarnedToolRunner, ARunEndedAtItsLimitIsAFailedRunWithAWarning) {
  struct Case {
    const char* hung;  // the program that hangs, or none
    bool command_line;
    const char* what;  // the program or line run
    double limit;
    const char* line;  // the warning, or none
  };
  const Case cases[] = {
      {"tasklist", false, "tasklist", 30,
       "Aviso: a ferramenta 'tasklist' não terminou em 30 s e foi terminada.\n"},
      {"netsh", true, "netsh advfirewall firewall delete rule name=\"x\"", 30,
       "Aviso: o comando 'netsh advfirewall firewall delete rule name=\"x\"' não terminou em "
       "30 s e foi terminado.\n"},
      {"powershell", true, "powershell -Command \"Get-NetAdapter\"", 60,
       "Aviso: o comando 'powershell -Command \"Get-NetAdapter\"' não terminou em 60 s e foi "
       "terminado.\n"},
      {"powershell", true,
       "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command "
       "\"Get-NetAdapter\"",
       60,
       "Aviso: o comando '%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command "
       "\"Get-NetAdapter\"' não terminou em 60 s e foi terminado.\n"},
      {"tasklist", false, "tsdiscon", 0, nullptr},
      {nullptr, true, "ipconfig /flushdns", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::SimContext sim;
    if (c.hung) sim.pc.fail_next(SimFailure(SimOp::kToolHang, c.hung));
    const double start = sim.pc.clock().now();
    const platform::ToolRun run = c.command_line ? sim.ctx.platform.tools.run_command_line(c.what)
                                                 : sim.ctx.platform.tools.run({c.what, "1"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.timed_out, c.line != nullptr);
    EXPECT_EQ(run.exit_code == platform::kTimedOutExitCode, c.line != nullptr);
    EXPECT_EQ(sim.pc.clock().now(), start + c.limit) << "the hang lasts its whole limit";
    EXPECT_EQ(sim.pc.streams().console_text(platform::StdStream::kOutput), c.line ? c.line : "");
    EXPECT_EQ(sim.pc.recorder().args_of("end_tool").size(), c.line ? 1u : 0u);
  }
}

}  // namespace
}  // namespace common
