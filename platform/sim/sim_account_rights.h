// The simulated PC's local security policy: who holds each right, kept in
// its machine (SimMachine::account_rights).
//
//   open_policy           a policy of this machine; SimOp::kOpenLsaPolicy
//                         fails it with access denied
//   remove_account_right  the SID no longer holds the right; recorded as
//                         "remove_account_rights" [sid, right], also when it
//                         held none; SimOp::kRemoveAccountRights fails it
//                         with access denied, unchanged
//   add_account_right     the SID holds the right, once; recorded as
//                         "add_account_rights" [sid, right], also when it
//                         held it; SimOp::kAddAccountRights fails it with
//                         access denied, unchanged
//
// A SID is "S-1-" and more numbers, each after a '-'; a right is a name
// "Se...Privilege" or "Se...Right". The failure texts are Windows' own for
// the calls behind them.
#pragma once

#include <memory>
#include <string_view>

#include "platform/account_rights.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimAccountRights final : public AccountRights {
 public:
  SimAccountRights(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  Status open_policy(std::unique_ptr<RightsPolicy>* policy) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

// "Administrators" or "Users" for the SIDs of those built-in groups; empty
// for any other.
std::string_view builtin_group_name(std::string_view sid);

}  // namespace platform::sim
