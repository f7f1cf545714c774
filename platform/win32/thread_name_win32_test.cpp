// Windows keeps a thread's whole name, in UTF-16.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/background_thread.h"
#include "platform/testing/thread_names.h"

namespace platform {
namespace {

TEST(Win32ThreadName, TheWholeNameIsShownWithItsCharactersBeyondAscii) {
  const std::string name = "Contas-dos-usuários, um nome comprido";
  bool shown = false;
  std::thread([&] {
    name_current_thread(name);
    shown = testing::has_thread_named(name);
  }).join();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace platform
