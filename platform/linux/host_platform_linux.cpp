// The platform of a Linux machine: its real files and standard streams, and
// for everything else (clock, sessions, accounts, locale, tools, power) the
// simulated PC shared through the folder PARENTAL_SIM_DIR, so the control
// tool can drive what `monitor` sees, time included.
//
// The website filter diverts this machine's real traffic through NFQUEUE, so
// it is used only when PARENTAL_DIVERT_QUEUE names the queue; otherwise the
// diverter is unavailable and the filter stays off.
//
// HTTPS goes through libcurl with the system's certificate authorities, plus
// those of PARENTAL_CA_FILE when set; PARENTAL_*_ENDPOINT variables replace
// the compiled-in cloud endpoints, so tests can reach a local cloud.
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/host_platform.h"
#include "platform/linux/curl_https_client.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_std_streams.h"
#include "platform/linux/nfqueue_diverter.h"
#include "platform/sim/sim_pc.h"

namespace platform {
namespace {

// Where the agent keeps its files when PARENTAL_DATA_DIR is not set.
constexpr const char* kDefaultDataFolder = "/var/lib/parental";
std::string data_folder_from_environment() {
  const char* folder = std::getenv("PARENTAL_DATA_DIR");
  return folder != nullptr && *folder != '\0' ? folder : kDefaultDataFolder;
}

// The queue number in PARENTAL_DIVERT_QUEUE, when it is set.
std::optional<std::uint16_t> divert_queue_from_environment() {
  const char* queue = std::getenv("PARENTAL_DIVERT_QUEUE");
  if (queue == nullptr || *queue == '\0') return std::nullopt;
  const std::string text(queue);
  if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5 ||
      std::stoul(text) > 65535) {
    throw std::runtime_error("PARENTAL_DIVERT_QUEUE não é um número de fila: '" + text + "'");
  }
  return static_cast<std::uint16_t>(std::stoul(text));
}

// A diverter whose library is out of reach: the filter refuses to start.
class UnavailableDiverter final : public PacketDiverter {
 public:
  std::string name() const override { return "libnetfilter_queue"; }
  bool available() override { return false; }
  Status open(std::string_view, std::unique_ptr<DivertHandle>&) override {
    return Status::failure("diversion is off: PARENTAL_DIVERT_QUEUE is not set");
  }
};

std::unique_ptr<PacketDiverter> diverter_from_environment() {
  const auto queue = divert_queue_from_environment();
  if (!queue) return std::make_unique<UnavailableDiverter>();
  linux_backend::NfqueueOptions options;
  options.queue_number = *queue;
  return std::make_unique<linux_backend::NfqueueDiverter>(options);
}

linux_backend::CurlHttpsOptions https_options_from_environment() {
  linux_backend::CurlHttpsOptions options;
  const char* ca_file = std::getenv("PARENTAL_CA_FILE");
  if (ca_file != nullptr) options.extra_ca_file = ca_file;
  return options;
}

class LinuxHostPlatform final : public HostPlatform {
 public:
  LinuxHostPlatform()
      : files_(data_folder_from_environment()),
        diverter_(diverter_from_environment()),
        https_(https_options_from_environment()),
        sim_(sim::shared_folder_from_environment()),
        platform_{files_,          sim_.clock(),    sim_.power(),  streams_,
                  sim_.sessions(), sim_.accounts(), sim_.locale(), sim_.tools()} {}

  Platform& platform() override { return platform_; }
  PacketDiverter& packet_diverter() override { return *diverter_; }
  SteadyClock& steady_clock() override { return steady_clock_; }
  Computer& computer() override { return sim_.computer(); }
  HttpsClient& https_client() override { return https_; }
  std::map<std::string, std::string> setting_overrides() override {
    std::map<std::string, std::string> overrides;
    for (const char* name : {"PARENTAL_FUNCTIONS_ENDPOINT", "PARENTAL_AUTH_ENDPOINT",
                             "PARENTAL_SECURE_TOKEN_ENDPOINT", "PARENTAL_FIRESTORE_ENDPOINT"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') overrides[name] = value;
    }
    return overrides;
  }

 private:
  linux_backend::LinuxFileSystem files_;
  linux_backend::LinuxStdStreams streams_;
  std::unique_ptr<PacketDiverter> diverter_;
  linux_backend::CurlHttpsClient https_;
  RealSteadyClock steady_clock_;
  sim::SharedSimPc sim_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<HostPlatform> make_host_platform() { return std::make_unique<LinuxHostPlatform>(); }

}  // namespace platform
