// The reminder that `monitor` runs without its data folder: a folder that
// could not be made the agent's own is never written into, so the engine
// enforces from a database in memory, and says why once an hour, since a
// silently stopped engine is what a child who planted the folder wants.
#pragma once

#include <string>

#include "common/context.h"
#include "common/data_paths.h"

namespace engine {

// The warning line of a run whose data folder is not in use.
std::string data_folder_unused_line(const common::DataPaths& paths);

class DataFolderNotice {
 public:
  static constexpr double kEverySeconds = 3600;

  // The start has just logged the line; `ctx` outlives the notice.
  explicit DataFolderNotice(const common::Context& ctx);

  // Logs data_folder_unused_line() when the folder is not in use and an
  // hour has passed since it was last logged (or the clock went back).
  void every_cycle();

 private:
  const common::Context& ctx_;
  double last_logged_;
};

}  // namespace engine
