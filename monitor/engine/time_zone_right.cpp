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
    log.line(
        "Direito de mudar o fuso horário retirado aos Utilizadores (só administradores o podem "
        "mudar).");
  } else {
    log.line(
        "Aviso: Não foi possível retirar aos Utilizadores o direito de mudar o fuso horário: " +
        status.message());
  }
}

}  // namespace engine
