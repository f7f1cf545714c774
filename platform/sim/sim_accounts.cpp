#include "platform/sim/sim_accounts.h"

namespace platform::sim {

Status SimAccounts::initialize_com() {
  if (state_.run([](SimMachine& m) { return m.take_failure(SimOp::kInitializeCom); })) {
    return Status::failure("[HRESULT 0x80004005] Unspecified error");
  }
  return Status::ok();
}

Status SimAccounts::query_local_user_accounts(std::vector<UserAccount>& accounts) {
  accounts.clear();
  return state_.run([&accounts](SimMachine& m) {
    if (m.take_failure(SimOp::kQueryLocalUserAccounts)) {
      return Status::failure("[HRESULT 0x80041003] Access denied");
    }
    for (const SimAccount& a : m.accounts) {
      if (a.local) accounts.push_back({a.name, a.full_name});
    }
    return Status::ok();
  });
}

}  // namespace platform::sim
