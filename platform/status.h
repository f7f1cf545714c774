// The result of a platform call that can fail the way the operating-system
// call behind it can. The message is the system's own text for the error,
// translated once at the backend's edge, and is what callers log as {e}.
#pragma once

#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
 public:
  static Status ok() { return Status(); }
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool is_ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace platform
