// The platform of the machine the program runs on. Each system's backend
// defines make_host_platform(); CMake compiles exactly one of them.
#pragma once

#include <memory>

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
};

std::unique_ptr<HostPlatform> make_host_platform();

}  // namespace platform
