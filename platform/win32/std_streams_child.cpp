// Test support: a program without a console, as monitor.exe is, that does
// with its standard streams what monitor does. `std_streams_child OUT ERR`
// exits with 1 when its standard output was present and 2 added when its
// standard error was; a missing stream is pointed at OUT or ERR, and then
// written from several threads at once and through the C runtime. With a
// third argument, MAX, the files rotate at MAX bytes, keeping 3 older ones,
// and standard output gets 200 numbered lines from one thread instead.
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_std_streams.h"

int wmain(int argc, wchar_t** argv) {
  using platform::StdStream;
  if (argc != 3 && argc != 4) return 100;
  const std::string out = platform::utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[1]));
  const std::string err = platform::utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[2]));
  const bool rotating = argc == 4;
  const platform::LogFileRotation rotation{
      rotating ? std::wcstoull(argv[3], nullptr, 10) : 5 * 1024 * 1024, 3};
  platform::win32::Win32StdStreams streams;
  const bool had_output = streams.is_present(StdStream::kOutput);
  const bool had_error = streams.is_present(StdStream::kError);
  if (!had_output && !streams.redirect_to_file(StdStream::kOutput, out, rotation).is_ok()) {
    return 101;
  }
  if (!had_error && !streams.redirect_to_file(StdStream::kError, err, rotation).is_ok()) {
    return 102;
  }

  if (rotating) {
    for (int i = 0; i < 200; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "line %03d of a log that rotates\n", i);
      streams.write(StdStream::kOutput, line);
    }
  } else {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&streams, t] {
        for (int i = 0; i < 100; ++i) {
          streams.write(StdStream::kOutput, "thread " + std::to_string(t) + " line " +
                                                std::to_string(i) + " of a log that grows\n");
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  streams.write(StdStream::kError, "error line\n");
  std::printf("printf line\n");
  std::cout << "cout line" << std::endl;
  std::fprintf(stderr, "stderr line\n");
  std::cerr << "cerr line\n";
  return (had_output ? 1 : 0) + (had_error ? 2 : 0);
}
