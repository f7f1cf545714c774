#include "platform/win32/win32_clock.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01, UTC.
constexpr double kTicksPerSecond = 1e7;
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

// The longest single wait that is not INFINITE.
constexpr DWORD kLongestWaitMs = INFINITE - 1;

class Win32Event final : public WaitableEvent {
 public:
  Win32Event() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) throw std::runtime_error(win32_error_text("CreateEventW", ::GetLastError()));
  }

  void set() override { ::SetEvent(event_.get()); }
  void reset() override { ::ResetEvent(event_.get()); }

  bool wait_for(double timeout_seconds) override {
    // Whole milliseconds, rounded up so a wait never ends before its time.
    // A time-out beyond what one wait can take is waited in parts; only an
    // infinite one waits for ever.
    double remaining_ms =
        timeout_seconds > 0 ? std::ceil(timeout_seconds * 1000) : 0;  // NaN waits not at all
    for (;;) {
      const DWORD part =
          remaining_ms >= kLongestWaitMs ? kLongestWaitMs : static_cast<DWORD>(remaining_ms);
      const DWORD result = ::WaitForSingleObject(event_.get(), part);
      if (result == WAIT_OBJECT_0) return true;
      if (result != WAIT_TIMEOUT) return false;
      remaining_ms -= part;
      if (remaining_ms <= 0) return false;
    }
  }

 private:
  UniqueHandle event_;
};

// The zone's rules for `year`, with the summer-time dates of that year.
bool zone_rules_for(const DYNAMIC_TIME_ZONE_INFORMATION& zone, WORD year,
                    TIME_ZONE_INFORMATION* rules) {
  return ::GetTimeZoneInformationForYear(year, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone),
                                         rules) != FALSE;
}

}  // namespace

double Win32Clock::now() {
  FILETIME time;
  ::GetSystemTimePreciseAsFileTime(&time);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<double>(ticks) - static_cast<double>(kUnixEpochTicks)) / kTicksPerSecond;
}

LocalTime Win32Clock::local_time(double epoch_seconds) {
  LocalTime result;
  const double whole = std::floor(epoch_seconds);
  // The years 1601 to 9999, which FILETIME and SYSTEMTIME both hold.
  if (!(whole >= -11644473600.0 && whole < 253402300800.0)) return result;
  const auto ticks = static_cast<std::uint64_t>(static_cast<std::int64_t>(kUnixEpochTicks) +
                                                static_cast<std::int64_t>(whole) * 10000000);
  const FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc;
  if (!::FileTimeToSystemTime(&file_time, &utc)) return result;

  // The PC's zone with the rules of the instant's own year, so a summer date
  // gets summer time whatever the season now. Near New Year the local date
  // can fall in the next or the previous year, whose rules then decide.
  SYSTEMTIME local = utc;
  DYNAMIC_TIME_ZONE_INFORMATION zone;
  TIME_ZONE_INFORMATION rules;
  if (::GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
      zone_rules_for(zone, utc.wYear, &rules) &&
      ::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) && local.wYear != utc.wYear &&
      zone_rules_for(zone, local.wYear, &rules)) {
    ::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local);
  }
  result.year = local.wYear;
  result.month = local.wMonth;
  result.day = local.wDay;
  result.hour = local.wHour;
  result.minute = local.wMinute;
  result.second = local.wSecond;
  result.weekday = (local.wDayOfWeek + 6) % 7;  // Windows counts from Sunday
  return result;
}

std::unique_ptr<WaitableEvent> Win32Clock::create_event() { return std::make_unique<Win32Event>(); }

}  // namespace platform::win32
