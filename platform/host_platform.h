// The platform of the machine the program runs on. Each system's backend
// defines make_host_platform(); CMake compiles exactly one of them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/computer.h"
#include "platform/https_client.h"
#include "platform/packet_diverter.h"
#include "platform/platform.h"
#include "platform/steady_clock.h"

namespace platform {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  virtual Platform& platform() = 0;
  // The website filter's facilities, which only `monitor` uses.
  virtual PacketDiverter& packet_diverter() = 0;
  virtual SteadyClock& steady_clock() = 0;
  // The host name and secure random source, which the PC's identity uses.
  virtual Computer& computer() = 0;
  // The cloud client's transport, which only `monitor` uses.
  virtual HttpsClient& https_client() = 0;
  // Build-time settings that this machine replaces, by setting name (such as
  // "PARENTAL_FIRESTORE_ENDPOINT"); none on Windows.
  virtual std::map<std::string, std::string> setting_overrides() = 0;
};

std::unique_ptr<HostPlatform> make_host_platform();

}  // namespace platform
