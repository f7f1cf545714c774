// The local security policy's account rights through advapi32's LSA calls:
// LsaOpenPolicy, LsaRemoveAccountRights and LsaClose, with SIDs read by
// ConvertStringSidToSidW.
#pragma once

#include <memory>

#include "platform/account_rights.h"

namespace platform::win32 {

class Win32AccountRights final : public AccountRights {
 public:
  // The policy of this machine, opened with POLICY_LOOKUP_NAMES, the access
  // LsaRemoveAccountRights needs.
  Status open_policy(std::unique_ptr<RightsPolicy>* policy) override;
};

}  // namespace platform::win32
