#include "monitor/engine/data_folder_notice.h"

namespace engine {

std::string data_folder_unused_line(const common::DataPaths& paths) {
  return "Aviso: a pasta de dados " + paths.folder +
         " não é usada e o monitor trabalha com a base de dados em memória: " +
         paths.folder_unused_reason;
}

DataFolderNotice::DataFolderNotice(const common::Context& ctx)
    : ctx_(ctx), last_logged_(ctx.platform.clock.now()) {}

void DataFolderNotice::every_cycle() {
  if (ctx_.paths.folder_in_use()) return;
  const double now = ctx_.platform.clock.now();
  if (now - last_logged_ < kEverySeconds && now >= last_logged_) return;
  ctx_.log.line(data_folder_unused_line(ctx_.paths));
  last_logged_ = now;
}

}  // namespace engine
