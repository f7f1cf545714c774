#include "platform/linux/linux_desktop_shell.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform::linux_backend {

Status LinuxDesktopShell::declare_system_dpi_aware() { return Status::ok(); }

Status LinuxDesktopShell::open_address(std::string_view address) {
  if (simulated_ != nullptr) return simulated_->open_address(address);

  std::string program = "xdg-open";
  std::string argument(address);
  char* argv[] = {program.data(), argument.data(), nullptr};
  // A pipe closed on exec tells whether the program started; the middle
  // child ends at once, so the browser is nobody's zombie and is not waited
  // for.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return Status::failure(std::string("pipe2: ") + std::strerror(errno));
  }
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Status::failure(std::string("fork: ") + std::strerror(error));
  }
  if (child == 0) {
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execvp(argv[0], argv);
      const int error = errno;
      [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    if (grandchild < 0) {
      const int error = errno;
      [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    return Status::failure(program + ": " + std::strerror(error));
  }
  return Status::ok();
}

Status LinuxDesktopShell::run_elevated(std::string_view program,
                                       const std::vector<std::string>& arguments) {
  if (simulated_ != nullptr) return simulated_->run_elevated(program, arguments);
  return Status::failure("run_elevated: no elevated start on Linux without the simulated PC");
}

}  // namespace platform::linux_backend
