// A file descriptor owned by one scope, and the failure that names a system
// call with its errno; shared by the NFQUEUE diverter's parts.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/status.h"

namespace platform::linux_backend {

inline Status errno_failure(std::string_view call, int error) {
  return Status::failure(std::string(call) + ": " + std::strerror(error));
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};
}  // namespace platform::linux_backend
