// The PC's user accounts as WMI reports them (class Win32_UserAccount in
// root\cimv2), through COM on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct UserAccount {
  std::string name;                      // Name
  std::optional<std::string> full_name;  // FullName; absent when WMI has none

  bool operator==(const UserAccount&) const = default;
};

class Accounts {
 public:
  virtual ~Accounts() = default;
  // CoInitialize: COM on the calling thread as a single-threaded apartment.
  // Calling it again on that thread does no harm; it is never undone.
  virtual Status initialize_com() = 0;
  // The instances whose LocalAccount is true, in the order WMI returns
  // them. Fails when WMI cannot be reached or the query fails; `accounts`
  // is then left empty.
  virtual Status query_local_user_accounts(std::vector<UserAccount>& accounts) = 0;
};

}  // namespace platform
