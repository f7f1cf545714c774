// The operating-system layer: one small interface per facility of the
// machine, gathered in one set. A backend (win32/, or linux/ with sim/ for
// what only Windows has) provides the whole set through make_system_platform();
// CMake compiles exactly one backend. The program hands each module the
// facilities it uses; tests assemble a set over the simulated PC.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/account_rights.h"
#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/computer.h"
#include "platform/desktop.h"
#include "platform/file_system.h"
#include "platform/folder_security.h"
#include "platform/hosts_file.h"
#include "platform/https_client.h"
#include "platform/locale.h"
#include "platform/network_adapters.h"
#include "platform/packet_diverter.h"
#include "platform/power.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/session_notifications.h"
#include "platform/sessions.h"
#include "platform/std_streams.h"
#include "platform/steady_clock.h"
#include "platform/tool_runner.h"
#include "platform/version_resources.h"

namespace platform {

// Build-time settings that this machine replaces, by setting name (such as
// "PARENTAL_FIRESTORE_ENDPOINT"); none on Windows.
using SettingOverrides = std::map<std::string, std::string>;

struct Platform {
  FileSystem& files;
  FolderSecurity& folder_security;
  Clock& clock;
  SteadyClock& steady_clock;
  StdStreams& streams;
  Sessions& sessions;
  SessionNotifications& session_notifications;
  Accounts& accounts;
  AccountRights& account_rights;
  Locale& locale;
  Registry& registry;
  HostsFile& hosts_file;
  NetworkAdapters& network_adapters;
  ToolRunner& tools;
  Processes& processes;
  VersionResources& version_resources;
  Power& power;
  Computer& computer;
  Clipboard& clipboard;
  MessageBoxes& message_boxes;
  HttpsClient& https;
  PacketDiverter& packet_diverter;
  const SettingOverrides& setting_overrides;
};

// The facilities of the machine this program runs on, with the objects
// behind them, which live as long as this does.
class SystemPlatform {
 public:
  virtual ~SystemPlatform() = default;
  virtual Platform& platform() = 0;
};

// Builds this machine's platform. Throws std::runtime_error, with a readable
// message, when a setting the backend reads is unusable.
std::unique_ptr<SystemPlatform> make_system_platform();

}  // namespace platform
