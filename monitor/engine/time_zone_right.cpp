#include "monitor/engine/time_zone_right.h"

#include <memory>
#include <string>

namespace engine {

void take_time_zone_right_from_users(platform::AccountRights& rights, common::Log& log) {
  std::unique_ptr<platform::RightsPolicy> policy;
  platform::Status status = rights.open_policy(&policy);
  if (status.is_ok()) {
    status = policy->remove_account_right(platform::kUsersSid, platform::kTimeZoneRight);
  }
  if (status.is_ok()) {
    log.line(kTimeZoneRightTaken);
  } else {
    log.line(std::string(kTimeZoneRightKeptWarning) + status.message());
  }
}

}  // namespace engine
