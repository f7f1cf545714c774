// Standard output and error of a Windows process. monitor.exe is a program
// without a console, started by the system with no standard handles at all
// (or with handles that lead nowhere), so it may have to point them at log
// files itself.
//
// write() goes straight to the stream's handle with one WriteFile, so each
// line reaches its file, pipe or console as it is written. Thread-safe:
// writes to one stream are serialised, and a redirection waits for them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/std_streams.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {

class Win32StdStreams final : public StdStreams {
 public:
  Win32StdStreams() = default;
  // Gives a redirected stream back the handle it had before, then closes the
  // file, so no standard handle is left naming a closed one.
  ~Win32StdStreams() override;
  Win32StdStreams(const Win32StdStreams&) = delete;
  Win32StdStreams& operator=(const Win32StdStreams&) = delete;

  // True when GetStdHandle gives a handle that names an open file, pipe or
  // console.
  bool is_present(StdStream stream) override;

  // Opens the file for appending, shared so that others can read, write or
  // delete it while it grows, and makes it the process's standard handle and
  // the C runtime's stdout or stderr (unbuffered), so whatever the runtime
  // itself prints, a crash report included, reaches the file too. The
  // sharing of delete is what lets the open file be renamed when it
  // rotates; the new file then takes its place in both.
  Status redirect_to_file(StdStream stream, const std::string& path,
                          const LogFileRotation& rotation) override;

  void write(StdStream stream, std::string_view text) override;

 private:
  struct Stream {
    std::mutex mutex;
    // The file the stream was pointed at, and the handle it had before.
    UniqueHandle redirected;
    HANDLE before = nullptr;
    std::string path;
    LogFileRotation rotation;
    std::uint64_t file_size = 0;
  };
  Status point_at_file_locked(StdStream stream, Stream& s, const std::string& path);
  void rotate_locked(StdStream stream, Stream& s);
  Stream& state(StdStream stream) { return stream == StdStream::kOutput ? output_ : error_; }

  Stream output_;
  Stream error_;
};

}  // namespace platform::win32
