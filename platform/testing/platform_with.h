// A facility set that is another one with a few facilities replaced, for
// tests and benchmarks that put real files or counting stand-ins under a
// simulated PC. The one place outside the backends that lists every facility.
#pragma once

#include "platform/platform.h"

namespace platform::testing {

// The facilities to take instead of the base's; null keeps the base's.
struct Replacements {
  FileSystem* files = nullptr;
  FolderSecurity* folder_security = nullptr;
  StdStreams* streams = nullptr;
  ToolRunner* tools = nullptr;
  Processes* processes = nullptr;
};

inline Platform platform_with(const Platform& base, const Replacements& replaced) {
  return Platform{replaced.files ? *replaced.files : base.files,
                  replaced.folder_security ? *replaced.folder_security : base.folder_security,
                  base.clock,
                  base.steady_clock,
                  replaced.streams ? *replaced.streams : base.streams,
                  base.sessions,
                  base.session_notifications,
                  base.accounts,
                  base.account_rights,
                  base.locale,
                  base.registry,
                  base.hosts_file,
                  base.network_adapters,
                  replaced.tools ? *replaced.tools : base.tools,
                  replaced.processes ? *replaced.processes : base.processes,
                  base.version_resources,
                  base.power,
                  base.computer,
                  base.clipboard,
                  base.message_boxes,
                  base.https,
                  base.packet_diverter,
                  base.setting_overrides};
}

}  // namespace platform::testing
