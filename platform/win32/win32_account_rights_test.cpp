// The LSA calls under Wine: the contract that Wine can answer. Wine's
// LsaRemoveAccountRights is a stub that succeeds and changes nothing, so who
// holds a right afterwards is tested on the simulated PC.
#include "platform/win32/win32_account_rights.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing/account_rights_contract.h"

namespace platform::testing {

INSTANTIATE_TEST_SUITE_P(Backends, AccountRightsContract,
                         ::testing::Values(AccountRightsBackend{
                             "Win32",
                             [] { return std::make_shared<win32::Win32AccountRights>(); }}),
                         AccountRightsBackendName());

}  // namespace platform::testing
