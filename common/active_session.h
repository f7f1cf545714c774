// A logon session that is active and has a user: the pair the engine works
// through each cycle, and that the session list reports.
#pragma once

#include <cstdint>
#include <string>

namespace common {

struct ActiveSession {
  std::uint32_t session_id = 0;
  std::string username;  // exact text, as the session list reports it

  bool operator==(const ActiveSession&) const = default;
};

}  // namespace common
