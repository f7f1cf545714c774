#include "monitor/engine/main_loop.h"

#include <exception>
#include <string>

#include "monitor/store/schema.h"

namespace monitor {

void main_loop(const common::Context& ctx, std::optional<int> max_cycles) {
  ctx.log.line("Motor de Controlo iniciado...");
  ctx.log.line("Base de dados: " + ctx.paths.db_path);
  const auto wake_event = ctx.platform.clock.create_event();
  (void)store::_ensure_schema(ctx);

  for (int cycle = 0; !max_cycles || cycle < *max_cycles; ++cycle) {
    try {
      (void)store::_ensure_schema(ctx);
    } catch (const std::exception& e) {
      ctx.log.line("Erro ao garantir o esquema da BD: " + std::string(e.what()));
    }
    (void)wake_event->wait_for(kCycleWaitSeconds);
    wake_event->reset();
  }
}

}  // namespace monitor
