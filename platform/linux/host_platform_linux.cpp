// The platform of a Linux machine: its real files, clock and standard
// streams, and the simulated PC for the facilities only Windows has.
#include <cstdlib>

#include "platform/host_platform.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_std_streams.h"
#include "platform/sim/sim_pc.h"

namespace platform {
namespace {

// Where the agent keeps its files when PARENTAL_DATA_DIR is not set.
constexpr const char* kDefaultDataFolder = "/var/lib/parental";

std::string data_folder_from_environment() {
  const char* folder = std::getenv("PARENTAL_DATA_DIR");
  return folder != nullptr && *folder != '\0' ? folder : kDefaultDataFolder;
}

class LinuxHostPlatform final : public HostPlatform {
 public:
  LinuxHostPlatform()
      : files_(data_folder_from_environment()), platform_{files_, clock_, sim_.power(), streams_} {}

  Platform& platform() override { return platform_; }

 private:
  linux_backend::LinuxFileSystem files_;
  linux_backend::LinuxClock clock_;
  linux_backend::LinuxStdStreams streams_;
  sim::SimPc sim_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<HostPlatform> make_host_platform() { return std::make_unique<LinuxHostPlatform>(); }

}  // namespace platform
