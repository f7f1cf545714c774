// Local user accounts through COM and WMI (root\cimv2, Win32_UserAccount).
// COM is per thread: query_local_user_accounts() runs on a thread that
// initialize_com() prepared. Every COM object and VARIANT is released
// before a call returns.
#pragma once

#include <vector>

#include "platform/accounts.h"

namespace platform::win32 {

class Win32Accounts final : public Accounts {
 public:
  // CoInitializeEx as a single-threaded apartment. A thread already in COM
  // is fine: again as an apartment (S_FALSE), or in the multithreaded
  // apartment (RPC_E_CHANGED_MODE), where WMI works as well and which only
  // whoever entered it may leave. Then, once per process, the default COM
  // security for a WMI client; RPC_E_TOO_LATE means someone already set it.
  Status initialize_com() override;
  // The failure names the call that failed, with its HRESULT in hex.
  Status query_local_user_accounts(std::vector<UserAccount>& accounts) override;
};

}  // namespace platform::win32
