// The process's standard output and standard error. A windowed Windows
// program may start without them; the agent then points them at log files.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

enum class StdStream { kOutput, kError };

class StdStreams {
 public:
  virtual ~StdStreams() = default;

  // True when the process has the stream.
  virtual bool is_present(StdStream stream) = 0;

  // Makes the stream append to the file at `path`, created when missing,
  // line-buffered, so each line reaches the file when it ends.
  virtual Status redirect_to_file(StdStream stream, const std::string& path) = 0;

  // Writes `text` as it stands. Never fails: when the stream is absent or
  // the write fails, the text is dropped. Safe to call from any thread.
  virtual void write(StdStream stream, std::string_view text) = 0;
};

}  // namespace platform
