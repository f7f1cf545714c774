#include "monitor/engine/power_commands.h"

#include <exception>

#include "common/text.h"

namespace engine {
namespace {

// Seconds between clearing a suspend request and suspending, so that the
// commit and the log line are out before the PC sleeps.
constexpr double kSuspendPauseSeconds = 3;

const char* announcement(PowerRequest request, std::string_view lang) {
  const bool en = lang == "en";
  if (request == PowerRequest::kShutdown) {
    return en ? "The computer will shut down in one minute at your parents request."
              : "O computador vai encerrar num minuto a pedido dos teus pais.";
  }
  return en ? "The computer will restart in one minute at your parents request."
            : "O computador vai reiniciar num minuto a pedido dos teus pais.";
}

void pause(platform::Clock& clock, double seconds) {
  (void)clock.create_event()->wait_for(seconds);
}

void clear_request(common::Connection& db, std::int64_t id) {
  db.execute("UPDATE users SET power_command = '' WHERE id = ?", {id});
  db.commit();
}

// Carries out a request already cleared: whatever happens now, it is not
// carried out again.
void carry_out(const common::Context& ctx, PowerRequest request, const std::string& taken,
               bool anyone_active, std::string_view lang) {
  if (request == PowerRequest::kUnknown) return;
  if (request == PowerRequest::kSuspend) {
    pause(ctx.platform.clock, kSuspendPauseSeconds);
    const platform::Status suspended = ctx.platform.power.suspend();
    if (!suspended.is_ok()) {
      ctx.log.line("Aviso: não foi possível suspender o computador: " + suspended.message());
    }
    return;
  }
  const platform::ToolRun run =
      ctx.platform.tools.run(power_tool_argv(request, anyone_active, lang));
  if (!run.started) {
    ctx.log.line("Aviso: não foi possível executar o comando de energia '" + taken +
                 "': " + run.error);
  } else if (run.exit_code != 0) {
    ctx.log.line("Aviso: o comando de energia '" + taken + "' falhou (código " +
                 std::to_string(run.exit_code) + ").");
  }
}

}  // namespace

std::string taken_power_request(std::string_view stored) {
  return common::ascii_lower(common::trim(stored));
}

PowerRequest power_request(std::string_view taken) {
  if (taken == "shutdown") return PowerRequest::kShutdown;
  if (taken == "restart") return PowerRequest::kRestart;
  if (taken == "suspend") return PowerRequest::kSuspend;
  return PowerRequest::kUnknown;
}

std::vector<std::string> power_tool_argv(PowerRequest request, bool anyone_active,
                                         std::string_view lang) {
  if (request == PowerRequest::kSuspend || request == PowerRequest::kUnknown) return {};
  const char* action = request == PowerRequest::kShutdown ? "/s" : "/r";
  if (!anyone_active) return {"shutdown", action, "/t", "0"};
  return {"shutdown", action, "/t", "60", "/c", announcement(request, lang)};
}

void run_power_commands(const common::Context& ctx, common::Connection& db, bool anyone_active,
                        std::string_view current_lang) {
  std::vector<common::Row> rows;
  try {
    rows = db.query(
        "SELECT id, username, power_command FROM users "
        "WHERE power_command IS NOT NULL AND power_command != ''");
  } catch (...) {
    ctx.log.line("Erro inesperado no motor: " + common::failure_text(std::current_exception()));
    return;
  }
  for (const common::Row& row : rows) {
    const std::string taken = taken_power_request(row.text("power_command"));
    const std::string username = row.text("username");
    ctx.log.timed("A executar comando de energia '" + taken + "' pedido na conta '" + username +
                  "'...");
    // Cleared and committed before anything is run, so a PC that goes off
    // (and ends this program) with the tool never meets the request again.
    common::Savepoint unit(db);
    try {
      clear_request(db, row.integer("id"));
      unit.release();
    } catch (...) {
      ctx.log.line("Aviso: não foi possível limpar o comando de energia '" + taken +
                   "' da conta '" + username + "' (" +
                   common::failure_text(std::current_exception()) +
                   "); fica para o próximo ciclo.");
      unit.roll_back();
      continue;
    }
    carry_out(ctx, power_request(taken), taken, anyone_active, current_lang);
  }
}

}  // namespace engine
