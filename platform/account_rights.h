// The rights that the PC's local security policy grants to accounts and
// groups, at the grain of the LSA calls (LsaOpenPolicy,
// LsaAddAccountRights, LsaRemoveAccountRights, LsaClose). Accounts are named by their SID in
// text form ("S-1-5-32-545"), rights by their Windows names
// ("SeTimeZonePrivilege").
//
// Implementations are safe to call from any thread.
#pragma once

#include <memory>
#include <string_view>

#include "platform/status.h"

namespace platform {

// The built-in groups BUILTIN\Administrators and BUILTIN\Users; every local
// account is in Users.
inline constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
inline constexpr std::string_view kUsersSid = "S-1-5-32-545";
// The right to change the time zone, which Windows grants the Users by
// default.
inline constexpr std::string_view kTimeZoneRight = "SeTimeZonePrivilege";

// The local policy opened for changes to account rights; closed
// (LsaClose) when destroyed.
class RightsPolicy {
 public:
  virtual ~RightsPolicy() = default;
  // LsaRemoveAccountRights: `sid` no longer holds `right`. Succeeds,
  // changing nothing, when it does not hold it (also when it holds no right
  // at all). Fails for a text that is not a SID, a right Windows does not
  // know, or access denied; nothing is then changed.
  virtual Status remove_account_right(std::string_view sid, std::string_view right) = 0;
  // LsaAddAccountRights: `sid` holds `right`. Succeeds, changing nothing,
  // when it holds it already. Fails as remove_account_right() does.
  virtual Status add_account_right(std::string_view sid, std::string_view right) = 0;
};

class AccountRights {
 public:
  virtual ~AccountRights() = default;
  // LsaOpenPolicy on this machine with the access remove_account_right()
  // and add_account_right() need, and sets `*policy` to it; `*policy` is left empty on a failure
  // (access denied unless the caller is SYSTEM or an administrator).
  virtual Status open_policy(std::unique_ptr<RightsPolicy>* policy) = 0;
};

}  // namespace platform
