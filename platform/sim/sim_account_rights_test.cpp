// The simulated PC's account rights: the contract of every backend, who
// holds a right afterwards, and the time zone that only a holder may change.
#include "platform/sim/sim_account_rights.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "platform/testing/account_rights_contract.h"

namespace platform::testing {

INSTANTIATE_TEST_SUITE_P(Backends, AccountRightsContract,
                         ::testing::Values(AccountRightsBackend{
                             "Sim",
                             [] {
                               auto pc = std::make_shared<sim::SimPc>();
                               return std::shared_ptr<AccountRights>(pc, &pc->account_rights());
                             }}),
                         AccountRightsBackendName());

}  // namespace platform::testing

namespace platform::sim {
namespace {

using Holders = std::vector<std::string>;
const std::string kRight(kTimeZoneRight);
const std::string kUsers(kUsersSid);
const std::string kAdministrators(kAdministratorsSid);

std::unique_ptr<RightsPolicy> open(SimPc& pc) {
  std::unique_ptr<RightsPolicy> policy;
  EXPECT_TRUE(pc.account_rights().open_policy(&policy).is_ok());
  return policy;
}

TEST(SimAccountRights, RemovingTheUsersRightLeavesTheAdministratorsAndIsRecordedEachTime) {
  SimPc pc;
  EXPECT_EQ(pc.right_holders(kRight), (Holders{kAdministrators, kUsers})) << "Windows' default";
  auto policy = open(pc);
  EXPECT_TRUE(policy->remove_account_right(kUsersSid, kTimeZoneRight).is_ok());
  EXPECT_TRUE(policy->remove_account_right(kUsersSid, kTimeZoneRight).is_ok());
  EXPECT_TRUE(policy->remove_account_right("S-1-5-19", kTimeZoneRight).is_ok())
      << "a SID that holds nothing";
  EXPECT_EQ(pc.right_holders(kRight), (Holders{kAdministrators}));
  EXPECT_EQ(pc.recorder().args_of("remove_account_rights"),
            (std::vector<Holders>{{kUsers, kRight}, {kUsers, kRight}, {"S-1-5-19", kRight}}));
}

TEST(SimAccountRights, FailuresChangeNothingAndSayWhatWindowsSays) {
  SimPc pc;
  auto policy = open(pc);
  struct Case {
    const char* sid;
    const char* right;
    std::optional<SimOp> injected;
    const char* message;
  };
  const Case cases[] = {
      {"S-1-5-32-545", "SeTimeZonePrivilege", SimOp::kRemoveAccountRights,
       "LsaRemoveAccountRights: Access is denied. (5)"},
      {"S-1-5-32-545", "TimeZone", std::nullopt,
       "LsaRemoveAccountRights: A specified privilege does not exist. (1313)"},
      {"BU", "SeTimeZonePrivilege", std::nullopt,
       "ConvertStringSidToSidW: The security ID structure is invalid. (1337)"},
  };
  for (const Case& c : cases) {
    if (c.injected) pc.fail_next(*c.injected);
    EXPECT_EQ(policy->remove_account_right(c.sid, c.right).message(), c.message) << c.right;
  }
  pc.fail_next(SimOp::kOpenLsaPolicy);
  std::unique_ptr<RightsPolicy> refused;
  EXPECT_EQ(pc.account_rights().open_policy(&refused).message(),
            "LsaOpenPolicy: Access is denied. (5)");
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(pc.right_holders(kRight), (Holders{kAdministrators, kUsers}));
  EXPECT_TRUE(pc.recorder().args_of("remove_account_rights").empty());
}

TEST(SimAccountRights, OnlyAHolderOfTheRightMovesTheTimeZoneAndUtcStays) {
  struct Case {
    const char* name;
    Holders holders;
    std::optional<std::string> as_user;
    bool changed;
  };
  const Case cases[] = {
      {"a child while the Users hold it", {kAdministrators, kUsers}, "ana", true},
      {"a child once they do not", {kAdministrators}, "ana", false},
      {"a child, named in another case", {kAdministrators}, "ANA", false},
      {"an administrator", {kAdministrators}, "pai", true},
      {"an administrator when no group holds it", {}, "pai", false},
      {"an administrator through the Users", {kUsers}, "pai", true},
      {"the system itself", {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SimPc pc;
    pc.add_account("ana");
    pc.add_account("pai", std::nullopt, true, /*admin=*/true);
    pc.state().run([&](SimMachine& m) { m.account_rights[kRight] = c.holders; });
    const double utc = pc.clock().now();
    EXPECT_EQ(pc.change_time_zone(-180, c.as_user), c.changed) << c.name;
    EXPECT_EQ(pc.clock().settings().utc_offset_minutes, c.changed ? -180 : 0) << c.name;
    EXPECT_EQ(pc.clock().now(), utc) << c.name;
  }
}

TEST(SimAccountRights, ATimeZoneChangeByNoAccountOrBeyondADayIsRefused) {
  SimPc pc;
  EXPECT_THROW(pc.change_time_zone(60, "nobody"), std::invalid_argument);
  EXPECT_THROW(pc.change_time_zone(24 * 60 + 1), std::invalid_argument);
  EXPECT_TRUE(pc.change_time_zone(14 * 60, "Administrator")) << "a built-in administrator";
  EXPECT_EQ(pc.clock().settings().utc_offset_minutes, 14 * 60);
}

}  // namespace
}  // namespace platform::sim
