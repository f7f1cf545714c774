// The clock contract on the Windows clock. The process cannot choose its own
// time zone on Windows, so the test runs with the PC's zone set to Lisbon's
// rules (under Wine: TZ=Europe/Lisbon, which it maps to "GMT Standard Time").
#include "platform/win32/win32_clock.h"

#include <windows.h>

#include <memory>
#include <string>

#include "platform/testing/clock_contract.h"
#include "platform/utf16.h"

namespace platform::win32 {
namespace {

using testing::ClockContract;

// Lisbon, Dublin and London share the rules of the zone Windows names "GMT
// Standard Time".
class PcZone final : public testing::ZoneScope {
 public:
  std::string problem() const override {
    DYNAMIC_TIME_ZONE_INFORMATION zone;
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
      return "GetDynamicTimeZoneInformation failed";
    }
    const std::string key = utf16_to_utf8(reinterpret_cast<const char16_t*>(zone.TimeZoneKeyName));
    if (key == "GMT Standard Time") return {};
    return "the PC's zone is \"" + key + "\"";
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, ClockContract,
                         ::testing::Values(testing::ClockBackend{
                             "Win32", [] { return std::make_unique<Win32Clock>(); },
                             [] { return std::make_unique<PcZone>(); }}),
                         testing::ClockBackendName());

}  // namespace
}  // namespace platform::win32
