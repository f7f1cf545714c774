// The platform of a Linux machine: its real files and standard streams, and
// for everything else (clock, sessions, accounts, locale, tools, power) the
// simulated PC shared through the folder PARENTAL_SIM_DIR, so the control
// tool can drive what `monitor` sees, time included.
#include <cstdlib>
#include <string>

#include "platform/host_platform.h"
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
      : files_(data_folder_from_environment()),
        sim_(sim::shared_folder_from_environment()),
        platform_{files_,          sim_.clock(),    sim_.power(),  streams_,
                  sim_.sessions(), sim_.accounts(), sim_.locale(), sim_.tools()} {}

  Platform& platform() override { return platform_; }

 private:
  linux_backend::LinuxFileSystem files_;
  linux_backend::LinuxStdStreams streams_;
  sim::SharedSimPc sim_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<HostPlatform> make_host_platform() { return std::make_unique<LinuxHostPlatform>(); }

}  // namespace platform
