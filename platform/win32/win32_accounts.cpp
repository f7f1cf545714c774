#include "platform/win32/win32_accounts.h"

namespace platform::win32 {

Status Win32Accounts::initialize_com() { return Status::failure("not written yet"); }
Status Win32Accounts::query_local_user_accounts(std::vector<UserAccount>& accounts) {
  accounts.clear();
  return Status::failure("not written yet");
}

}  // namespace platform::win32
