// The process's standard output and standard error. A windowed Windows
// program may start without them; the agent then points them at log files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

enum class StdStream { kOutput, kError };

// How a log file a stream was pointed at stays small: before a write would
// take it past `max_bytes`, the file becomes its first older file, each
// older file moves one place down, the last one is dropped, and the stream
// goes on in a new, empty file. A write longer than `max_bytes` lands whole
// in a file of its own. `older_files` is at least 1.
struct LogFileRotation {
  std::uint64_t max_bytes = 0;
  int older_files = 1;
};

// The name of the `n`th older file of the log file at `path` (n from 1, the
// most recent): "monitor_stdout.log" gives "monitor_stdout.1.log"; a name
// without an extension gets ".1".
std::string older_log_file(const std::string& path, int n);

// Moves the log file at `path` to its first older file, and each older file
// one place down to `rotation.older_files`, with `move` (replacing the
// target). An older file that cannot be moved is overwritten by the one
// above it; the result is that of moving `path` itself.
Status shift_log_files(const std::string& path, const LogFileRotation& rotation,
                       const std::function<Status(const std::string&, const std::string&)>& move);

class StdStreams {
 public:
  virtual ~StdStreams() = default;

  // True when the process has the stream.
  virtual bool is_present(StdStream stream) = 0;

  // Makes the stream append to the file at `path`, created when missing,
  // line-buffered, so each line reaches the file when it ends, and rotates
  // the file as `rotation` says while the stream writes to it. A rotation
  // that fails leaves the stream writing to the file it has, and is tried
  // again at the next write.
  virtual Status redirect_to_file(StdStream stream, const std::string& path,
                                  const LogFileRotation& rotation) = 0;

  // Writes `text` as it stands. Never fails: when the stream is absent or
  // the write fails, the text is dropped. Safe to call from any thread.
  virtual void write(StdStream stream, std::string_view text) = 0;
};

}  // namespace platform
