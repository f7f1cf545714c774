// The simulated PC's WMI user accounts: the machine's local accounts.
// Injected failures: SimOp::kInitializeCom, kQueryLocalUserAccounts.
#pragma once

#include "platform/accounts.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimAccounts final : public Accounts {
 public:
  explicit SimAccounts(SimState& state) : state_(state) {}

  Status initialize_com() override;
  // The local accounts, in the machine's order; domain accounts are left out.
  Status query_local_user_accounts(std::vector<UserAccount>& accounts) override;

 private:
  SimState& state_;
};

}  // namespace platform::sim
