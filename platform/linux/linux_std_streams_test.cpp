// The standard output of a forked child pointed at a log file that rotates
// while it is open, and the names of the older files.
#include "platform/linux/linux_std_streams.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/rotated_log.h"

namespace platform::linux_backend {
namespace {

std::string content_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OlderLogFile, TheNumberGoesBeforeTheExtensionOfTheFileName) {
  const struct {
    const char* path;
    int n;
    const char* older;
  } cases[] = {
      {"C:\\ProgramData\\Parental\\monitor_stdout.log", 1,
       "C:\\ProgramData\\Parental\\monitor_stdout.1.log"},
      {"/var/lib/parental/tray_stderr_ana.log", 3, "/var/lib/parental/tray_stderr_ana.3.log"},
      {"/var/lib/parental.d/log", 2, "/var/lib/parental.d/log.2"},
      {"C:\\Parental.d\\log", 2, "C:\\Parental.d\\log.2"},
      {".log", 1, ".log.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(older_log_file(c.path, c.n), c.older) << c.path;
}

TEST(LinuxStdStreams, LogFileRotatesWhileOpenAndKeepsThreeOlderFiles) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("parental-streams-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path log = folder / "monitor_stdout.log";
  std::ofstream(log) << "earlier run\n";
  constexpr std::size_t kMax = 1000;

  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LinuxStdStreams streams;
    if (!streams.redirect_to_file(StdStream::kOutput, log.string(), {kMax, 3}).is_ok()) _exit(1);
    for (int i = 0; i < 200; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "line %03d of a log that rotates\n", i);
      streams.write(StdStream::kOutput, line);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<std::string> older;
  for (int n = 3; n >= 1; --n) older.push_back(content_of(older_log_file(log.string(), n)));
  EXPECT_FALSE(std::filesystem::exists(older_log_file(log.string(), 4)));
  testing::expect_rotated_lines(older, content_of(log), kMax, 200);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace platform::linux_backend
