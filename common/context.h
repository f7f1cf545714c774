// What every operation of the agent is handed instead of reaching for a
// global: the platform, the data folder's paths and the log.
#pragma once

#include "common/data_paths.h"
#include "common/log.h"
#include "platform/platform.h"

namespace common {

struct Context {
  platform::Platform& platform;
  const DataPaths& paths;
  Log& log;
};

}  // namespace common
