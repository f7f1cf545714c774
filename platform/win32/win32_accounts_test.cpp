// WMI's local accounts as the machine running the test reports them (Wine
// reports none; the simulated PC covers the rows themselves).
#include "platform/win32/win32_accounts.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace platform::win32 {
namespace {

// Runs `body` on a thread of its own, so each case starts outside COM.
template <typename Body>
void on_new_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(Win32AccountsTest, QueriesTheLocalAccountsOnAnInitialisedThread) {
  on_new_thread([] {
    Win32Accounts accounts;
    const Status first = accounts.initialize_com();
    ASSERT_TRUE(first.is_ok()) << first.message();
    const Status again = accounts.initialize_com();
    ASSERT_TRUE(again.is_ok()) << again.message();
    std::vector<UserAccount> found = {{"stale", std::nullopt}};
    const Status query = accounts.query_local_user_accounts(found);
    ASSERT_TRUE(query.is_ok()) << query.message();
    for (const UserAccount& account : found) EXPECT_FALSE(account.name.empty());
    EXPECT_TRUE(std::find(found.begin(), found.end(), UserAccount{"stale", std::nullopt}) ==
                found.end());
  });
}

TEST(Win32AccountsTest, AThreadAlreadyInTheMultithreadedApartmentIsAccepted) {
  on_new_thread([] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    Win32Accounts accounts;
    const Status com = accounts.initialize_com();
    EXPECT_TRUE(com.is_ok()) << com.message();
    std::vector<UserAccount> found;
    const Status query = accounts.query_local_user_accounts(found);
    EXPECT_TRUE(query.is_ok()) << query.message();
    CoUninitialize();
  });
}

TEST(Win32AccountsTest, AQueryOutsideComFailsWithTheCallAndItsHresult) {
  on_new_thread([] {
    Win32Accounts accounts;
    std::vector<UserAccount> found = {{"stale", std::nullopt}};
    const Status query = accounts.query_local_user_accounts(found);
    ASSERT_FALSE(query.is_ok());
    EXPECT_EQ(query.message().rfind("CoCreateInstance(WbemLocator): ", 0), 0u) << query.message();
    EXPECT_NE(query.message().find("(0x800401F0)"), std::string::npos) << query.message();
    EXPECT_TRUE(found.empty());
  });
}

}  // namespace
}  // namespace platform::win32
