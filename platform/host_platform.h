// The platform of the machine the program runs on. Each system's backend
// defines make_host_platform(); CMake compiles exactly one of them.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  virtual Platform& platform() = 0;
};

std::unique_ptr<HostPlatform> make_host_platform();

}  // namespace platform
