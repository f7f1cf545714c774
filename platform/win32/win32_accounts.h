// Local user accounts through COM and WMI.
#pragma once

#include <vector>

#include "platform/accounts.h"

namespace platform::win32 {

class Win32Accounts final : public Accounts {
 public:
  Status initialize_com() override;
  Status query_local_user_accounts(std::vector<UserAccount>& accounts) override;
};

}  // namespace platform::win32
