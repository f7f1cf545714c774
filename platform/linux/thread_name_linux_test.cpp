// Linux's own rule for thread names: at most 15 bytes.
#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/background_thread.h"

namespace platform {
namespace {

TEST(LinuxThreadName, TheNameIsCutToWhatLinuxHoldsWithoutSplittingACharacter) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"SniFilter", "SniFilter"},
      {"Fifteen-bytes-!", "Fifteen-bytes-!"},
      {"SessionWatcherThread", "SessionWatcherT"},
      {"Contas-dos-usuários", "Contas-dos-usu"},  // "á" would take bytes 15 and 16
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    std::thread([&] {
      name_current_thread(c.name);
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      shown = name;
    }).join();
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace platform
