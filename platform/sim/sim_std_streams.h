// The simulated process's standard streams. Each stream is present or not,
// as the test sets it; what a present stream receives is kept as text, and
// a stream redirected to a file appends to that file of the simulated disk,
// and rotates it there, as a file opened with FILE_SHARE_DELETE may be.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sim/sim_file_system.h"
#include "platform/std_streams.h"

namespace platform::sim {

class SimStdStreams final : public StdStreams {
 public:
  SimStdStreams(SimFileSystem& files, SimRecorder& recorder) : files_(files), recorder_(recorder) {}

  bool is_present(StdStream stream) override;
  Status redirect_to_file(StdStream stream, const std::string& path,
                          const LogFileRotation& rotation) override;
  void write(StdStream stream, std::string_view text) override;

  void set_present(StdStream stream, bool present);
  // What the stream received while it was not redirected to a file.
  std::string console_text(StdStream stream);

 private:
  struct Stream {
    bool present = true;
    std::string file;  // empty when not redirected
    LogFileRotation rotation;
    std::uint64_t file_size = 0;
    std::string console;
  };
  Stream& of(StdStream stream) { return stream == StdStream::kOutput ? output_ : error_; }
  void rotate_locked(Stream& s);

  SimFileSystem& files_;
  SimRecorder& recorder_;
  std::mutex mutex_;
  Stream output_;
  Stream error_;
};

}  // namespace platform::sim
