// The clock contract on the Linux clock, in a zone set through TZ.
#include "platform/linux/linux_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/testing/clock_contract.h"

namespace platform::linux_backend {
namespace {

using testing::ClockContract;

// Sets TZ for the process and gives back the one it had.
class TzScope final : public testing::ZoneScope {
 public:
  explicit TzScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) before_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TzScope() override {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::string problem() const override { return {}; }

 private:
  std::optional<std::string> before_;
};

INSTANTIATE_TEST_SUITE_P(Backends, ClockContract,
                         ::testing::Values(testing::ClockBackend{
                             "Linux", [] { return std::make_unique<LinuxClock>(); },
                             [] { return std::make_unique<TzScope>("Europe/Lisbon"); }}),
                         testing::ClockBackendName());

}  // namespace
}  // namespace platform::linux_backend
