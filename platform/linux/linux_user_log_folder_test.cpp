// The tray's log folder on Linux, from XDG_STATE_HOME and HOME.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/linux_file_system.h"

namespace platform::linux_backend {
namespace {

TEST(LinuxUserLogFolder, TheXdgStateFolderOrTheHomesLocalState) {
  using Text = std::optional<std::string>;
  const struct {
    Text xdg_state_home;
    Text home;
    Text folder;
  } cases[] = {
      {"/home/ana/state", "/home/ana", "/home/ana/state/parental"},
      {std::nullopt, "/home/ana", "/home/ana/.local/state/parental"},
      {"", "/home/ana", "/home/ana/.local/state/parental"},
      {"state", "/home/ana", "/home/ana/.local/state/parental"},  // not absolute: ignored
      {"/var/state", std::nullopt, "/var/state/parental"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"state", "home", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_log_folder(c.xdg_state_home, c.home), c.folder)
        << c.xdg_state_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace platform::linux_backend
