// Standard output and error of a Windows process, which a program without a
// console may start without.
#pragma once

#include <string>
#include <string_view>

#include "platform/std_streams.h"

namespace platform::win32 {

class Win32StdStreams final : public StdStreams {
 public:
  bool is_present(StdStream stream) override;
  Status redirect_to_file(StdStream stream, const std::string& path) override;
  void write(StdStream stream, std::string_view text) override;
};

}  // namespace platform::win32
