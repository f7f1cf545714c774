// The local clock that the engine's day, allowed hours and daily reset stand
// on belongs to the parents: a standard account may not move the time zone.
// Windows grants the Users that right by default; this takes it away and
// leaves the Administrators theirs.
#pragma once

#include "common/log.h"
#include "platform/account_rights.h"

namespace engine {

// Removes SeTimeZonePrivilege from the Users (S-1-5-32-545), which changes
// nothing when they no longer hold it, and logs "Direito de mudar o fuso
// horário retirado aos Utilizadores (só administradores o podem mudar)."; when
// the policy cannot be opened or changed, logs "Aviso: Não foi possível
// retirar aos Utilizadores o direito de mudar o fuso horário: {e}" instead.
// Throws nothing.
void take_time_zone_right_from_users(platform::AccountRights& rights, common::Log& log);

}  // namespace engine
