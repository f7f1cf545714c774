#include "platform/std_streams.h"

namespace platform {

std::string older_log_file(const std::string& path, int n) {
  const std::size_t name_start = path.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::size_t dot = path.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > name_start;
  std::string name = has_extension ? path.substr(0, dot) : path;
  name += '.';
  name += std::to_string(n);
  if (has_extension) name.append(path, dot);
  return name;
}

Status shift_log_files(const std::string& path, const LogFileRotation& rotation,
                       const std::function<Status(const std::string&, const std::string&)>& move) {
  for (int n = rotation.older_files - 1; n >= 1; --n) {
    (void)move(older_log_file(path, n), older_log_file(path, n + 1));  // often not there yet
  }
  return move(path, older_log_file(path, 1));
}

}  // namespace platform
