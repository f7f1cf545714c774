// What every operation on the engine's thread is handed instead of reaching
// for a global: the PC's facilities that those operations use, the data
// folder's paths and the log. The network, the packet diverter, the steady
// clock and the random source are not among them: the root hands those only
// to the modules that own their use.
#pragma once

#include "common/data_paths.h"
#include "common/log.h"
#include "platform/platform.h"

namespace common {

struct PcFacilities {
  PcFacilities(const platform::Platform& platform)  // NOLINT: taken from the whole set freely
      : PcFacilities(platform, platform.tools) {}
  // The whole set with `tools` in place of the PC's own runner.
  PcFacilities(const platform::Platform& platform, platform::ToolRunner& tools)
      : files(platform.files),
        folder_security(platform.folder_security),
        clock(platform.clock),
        power(platform.power),
        sessions(platform.sessions),
        accounts(platform.accounts),
        locale(platform.locale),
        tools(tools),
        processes(platform.processes),
        version_resources(platform.version_resources),
        network_adapters(platform.network_adapters) {}

  platform::FileSystem& files;
  platform::FolderSecurity& folder_security;
  platform::Clock& clock;
  platform::Power& power;
  platform::Sessions& sessions;
  platform::Accounts& accounts;
  platform::Locale& locale;
  platform::ToolRunner& tools;
  platform::Processes& processes;
  platform::VersionResources& version_resources;
  platform::NetworkAdapters& network_adapters;
};

struct Context {
  PcFacilities platform;
  const DataPaths& paths;
  Log& log;
};

}  // namespace common
