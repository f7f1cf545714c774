// Standard streams of a program without a console, started the ways Windows
// starts one: by a service or the task scheduler (no standard handles at
// all), with handles that name nothing, or with real files. The program is
// std_streams_child.exe, started with CreateProcessW.
#include "platform/win32/win32_std_streams.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/rotated_log.h"
#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_temp_folder.h"

namespace platform::win32 {
namespace {

std::u16string wide(const std::string& text) { return utf8_to_utf16(text); }

std::filesystem::path native(const std::string& path) {
  const std::u16string text = wide(path);
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::string child_program() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path = utf16_to_utf8({reinterpret_cast<const char16_t*>(self), length});
  return path.substr(0, path.find_last_of('\\') + 1) + "std_streams_child.exe";
}

std::string content_of(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

UniqueHandle inheritable_file(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return UniqueHandle(::CreateFileW(reinterpret_cast<const wchar_t*>(wide(path).c_str()),
                                    GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Runs the child with `output` and `error` as its standard handles and gives
// back its exit code.
DWORD run_child(const std::string& out_log, const std::string& err_log, HANDLE output, HANDLE error,
                const std::string& rotate_at = {}) {
  const std::u16string program = wide(child_program());
  std::u16string command =
      u"\"" + program + u"\" \"" + wide(out_log) + u"\" \"" + wide(err_log) + u"\"";
  if (!rotate_at.empty()) {
    command += u' ';
    command += wide(rotate_at);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  const bool inherit = output != nullptr && output != INVALID_HANDLE_VALUE;
  if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()),
                        reinterpret_cast<wchar_t*>(command.data()), nullptr, nullptr, inherit,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return 999;
  }
  const UniqueHandle owned_process(process.hProcess);
  const UniqueHandle owned_thread(process.hThread);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 999;
  ::GetExitCodeProcess(process.hProcess, &code);
  return code;
}

// Each thread's 100 lines arrive whole, in its own order.
void expect_whole_lines_from_every_thread(const std::string& log) {
  std::istringstream in(log);
  std::map<int, int> next_line;
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    int thread = -1;
    int number = -1;
    char tail[64] = {};
    if (std::sscanf(line.c_str(), "thread %d line %d %63[^\n]", &thread, &number, tail) != 3) {
      continue;
    }
    ++lines;
    EXPECT_EQ(std::string(tail), "of a log that grows") << line;
    EXPECT_EQ(number, next_line[thread]++) << line;
  }
  EXPECT_EQ(lines, 400);
}

TEST(Win32StdStreams, ProgramStartedWithoutStreamsWritesItsLinesToTheLogFiles) {
  testing::Win32TempFolder folder;
  const std::string out_log = folder.file("monitor_stdout.log");
  const std::string err_log = folder.file("monitor_stderr.log");
  std::ofstream(native(out_log), std::ios::binary) << "earlier run\n";

  for (const HANDLE missing : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SCOPED_TRACE(missing == nullptr ? "no handles" : "handles that name nothing");
    EXPECT_EQ(run_child(out_log, err_log, missing, missing), 0u) << "neither stream was present";
  }
  const std::string out = content_of(out_log);
  EXPECT_TRUE(out.starts_with("earlier run\nthread ")) << "appended to what was there:\n" << out;
  expect_whole_lines_from_every_thread(out.substr(0, out.find("printf line")));
  EXPECT_NE(out.find("printf line\ncout line\n"), std::string::npos)
      << "the C runtime's stdout follows";
  const std::string err = content_of(err_log);
  EXPECT_EQ(err, std::string("error line\nstderr line\ncerr line\n") +
                     "error line\nstderr line\ncerr line\n");
}

TEST(Win32StdStreams, StreamsItWasGivenAreKeptAndWrittenTo) {
  testing::Win32TempFolder folder;
  const std::string given_out = folder.file("given_out.txt");
  const std::string given_err = folder.file("given_err.txt");
  {
    const UniqueHandle out = inheritable_file(given_out);
    const UniqueHandle err = inheritable_file(given_err);
    ASSERT_TRUE(out && err);
    EXPECT_EQ(run_child(folder.file("unused_out.log"), folder.file("unused_err.log"), out.get(),
                        err.get()),
              3u);
  }
  expect_whole_lines_from_every_thread(content_of(given_out));
  // Streams the program was given stay in the runtime's text mode.
  EXPECT_NE(content_of(given_out).find("printf line\r\ncout line\r\n"), std::string::npos);
  EXPECT_EQ(content_of(given_err), "error line\nstderr line\r\ncerr line\r\n");
  EXPECT_FALSE(std::ifstream(native(folder.file("unused_out.log"))).is_open());
}

// The open log file is renamed while the process writes it, each older file
// moves down, the fourth older one is dropped, and the C runtime's stdout
// follows into the new file.
TEST(Win32StdStreams, LogFileRotatesWhileOpenAndKeepsThreeOlderFiles) {
  testing::Win32TempFolder folder;
  const std::string out_log = folder.file("monitor_stdout.log");
  const std::string err_log = folder.file("monitor_stderr.log");
  std::ofstream(native(out_log), std::ios::binary) << "earlier run\n";
  constexpr std::size_t kMax = 1000;
  EXPECT_EQ(run_child(out_log, err_log, nullptr, nullptr, std::to_string(kMax)), 0u);

  std::vector<std::string> older;
  for (int n = 3; n >= 1; --n) {
    older.push_back(content_of(folder.file("monitor_stdout." + std::to_string(n) + ".log")));
  }
  EXPECT_FALSE(std::ifstream(native(folder.file("monitor_stdout.4.log"))).is_open());
  const std::string current = content_of(out_log);
  EXPECT_TRUE(current.ends_with("line 199 of a log that rotates\nprintf line\ncout line\n"))
      << current;
  testing::expect_rotated_lines(older, current.substr(0, current.find("printf line")), kMax, 200);
  EXPECT_EQ(content_of(err_log), "error line\nstderr line\ncerr line\n");
}

}  // namespace
}  // namespace platform::win32
