// The contract of every AccountRights backend, as one parameterised suite
// that a test binary includes once and instantiates with its backends. It
// asks only what Wine answers too: its LsaRemoveAccountRights succeeds for
// any right and changes nothing, so who holds a right afterwards is the
// simulated PC's own test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/account_rights.h"

namespace platform::testing {

struct AccountRightsBackend {
  const char* name;
  // A fresh backend, owning whatever it needs.
  std::function<std::shared_ptr<AccountRights>()> make;
};

inline void PrintTo(const AccountRightsBackend& backend, std::ostream* out) {
  *out << backend.name;
}

struct AccountRightsBackendName {
  std::string operator()(const ::testing::TestParamInfo<AccountRightsBackend>& info) const {
    return info.param.name;
  }
};

class AccountRightsContract : public ::testing::TestWithParam<AccountRightsBackend> {
 protected:
  std::unique_ptr<RightsPolicy> open() {
    std::unique_ptr<RightsPolicy> policy;
    const Status opened = rights_->open_policy(&policy);
    EXPECT_TRUE(opened.is_ok()) << opened.message();
    EXPECT_NE(policy, nullptr);
    return policy;
  }

  std::shared_ptr<AccountRights> rights_ = GetParam().make();
};

TEST_P(AccountRightsContract, TheUsersTimeZoneRightIsRemovedAndRemovingItAgainChangesNothing) {
  auto policy = open();
  ASSERT_NE(policy, nullptr);
  for (int round = 0; round < 2; ++round) {
    const Status removed = policy->remove_account_right(kUsersSid, kTimeZoneRight);
    EXPECT_TRUE(removed.is_ok()) << "round " << round << ": " << removed.message();
  }
  // A second policy of the same machine at the same time.
  auto second = open();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->remove_account_right(kUsersSid, kTimeZoneRight).is_ok());
}

TEST_P(AccountRightsContract, TheUsersTimeZoneRightIsGivenBackAndGivingItAgainChangesNothing) {
  auto policy = open();
  ASSERT_NE(policy, nullptr);
  ASSERT_TRUE(policy->remove_account_right(kUsersSid, kTimeZoneRight).is_ok());
  for (int round = 0; round < 2; ++round) {
    const Status added = policy->add_account_right(kUsersSid, kTimeZoneRight);
    EXPECT_TRUE(added.is_ok()) << "round " << round << ": " << added.message();
  }
  const Status no_sid = policy->add_account_right("Users", kTimeZoneRight);
  EXPECT_EQ(no_sid.message().rfind("ConvertStringSidToSidW: ", 0), 0u) << no_sid.message();
}

TEST_P(AccountRightsContract, ATextThatIsNoSidFailsNamingTheCallThatReadIt) {
  auto policy = open();
  ASSERT_NE(policy, nullptr);
  for (const char* text : {"", "Users", "S-1-", "S-1-5-32-545x"}) {
    const Status removed = policy->remove_account_right(text, kTimeZoneRight);
    EXPECT_FALSE(removed.is_ok()) << "'" << text << "'";
    EXPECT_EQ(removed.message().rfind("ConvertStringSidToSidW: ", 0), 0u)
        << "'" << text << "': " << removed.message();
  }
}

}  // namespace platform::testing
