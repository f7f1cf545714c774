// The tool runner against programs built beside this test (argv_echo.exe,
// tool_probe.exe) and the System32 of the machine it runs on.
#include "platform/win32/win32_tool_runner.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"
#include "platform/windows_command_line.h"

namespace platform::win32 {
namespace {

// The folder of this test program, where its helper programs are built.
std::string own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::filesystem::path folder = std::filesystem::path(std::wstring(path, length)).parent_path();
  return utf16_to_utf8(reinterpret_cast<const char16_t*>(folder.wstring().c_str()));
}

// Arguments that a shell, a naive quoter or a lost backslash would change.
const std::vector<std::string> kTrickyArguments = {
    "",
    " ",
    "  two  spaces ",
    "plain",
    "a b",
    "\t",
    "a\tb",
    "line\nbreak",
    "\"",
    "\"\"",
    "a\"b",
    "\"quoted\"",
    "\\",
    "\\\\",
    "a\\b",
    "a\\\\b",
    "a\\\"b",
    "a\\\\\"b",
    "\\\"",
    "trailing\\",
    "trailing\\\\",
    "with space\\",
    "with space\\\\",
    "C:\\Program Files\\",
    "&|<>^%",
    "%PATH%",
    "a & echo planted",
    "^\"^",
    "/c",
    "-",
    "ma\xC3\xA7\xC3\xA3",
    "\xF0\x9F\x98\x80 outside the BMP \xF0\x9F\x98\x80",
    "\xE4\xB8\xAD\xE6\x96\x87",
};

// argv_echo's output: two blocks (CommandLineToArgvW, then the C runtime),
// each the count and one line of hex UTF-16 units per argument.
std::vector<std::vector<std::u16string>> parse_echo(const std::string& output) {
  std::istringstream in(output);
  std::vector<std::vector<std::u16string>> blocks;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t count = std::stoul(line);
    std::vector<std::u16string>& arguments = blocks.emplace_back();
    for (std::size_t i = 0; i < count && std::getline(in, line); ++i) {
      std::u16string& units = arguments.emplace_back();
      for (std::size_t at = 0; at + 4 <= line.size(); at += 4) {
        units.push_back(static_cast<char16_t>(std::stoul(line.substr(at, 4), nullptr, 16)));
      }
    }
  }
  return blocks;
}

std::vector<std::u16string> in_utf16(const std::vector<std::string>& arguments) {
  std::vector<std::u16string> units;
  for (const std::string& argument : arguments) units.push_back(utf8_to_utf16(argument));
  return units;
}

class Win32ToolRunnerTest : public ::testing::Test {
 protected:
  Win32ToolRunner helpers_{own_folder()};
};

TEST(WindowsCommandLineOnWindowsTest, CommandLineToArgvWGivesBackEveryArgument) {
  const std::string command_line =
      windows_command_line("C:\\dir with space\\x.exe", kTrickyArguments);
  const std::u16string units = utf8_to_utf16(command_line);
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(units.c_str()), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::u16string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(reinterpret_cast<const char16_t*>(parsed[i]));
  LocalFree(parsed);
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(arguments[0], u"C:\\dir with space\\x.exe");
  arguments.erase(arguments.begin());
  EXPECT_EQ(arguments, in_utf16(kTrickyArguments));
}

TEST_F(Win32ToolRunnerTest, EveryArgumentArrivesWhole) {
  std::vector<std::string> argv = {"argv_echo"};
  argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
  const ToolRun run = helpers_.run(argv);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0);
  const auto blocks = parse_echo(run.output);
  ASSERT_EQ(blocks.size(), 2u) << run.output;
  EXPECT_EQ(blocks[0], in_utf16(kTrickyArguments)) << "CommandLineToArgvW";
  EXPECT_EQ(blocks[1], in_utf16(kTrickyArguments)) << "C runtime";
}

TEST_F(Win32ToolRunnerTest, ANameWithExtensionIsTakenAsItIs) {
  const ToolRun run = helpers_.run({"argv_echo.exe", "x"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(parse_echo(run.output).at(0), std::vector<std::u16string>{u"x"});
}

TEST_F(Win32ToolRunnerTest, ExitCodesPassThrough) {
  const struct {
    const char* code;
    int expected;
  } cases[] = {{"0", 0}, {"1", 1}, {"42", 42}, {"259", 259}, {"4294967295", -1}};
  for (const auto& c : cases) {
    const ToolRun run = helpers_.run({"tool_probe", "exit", c.code});
    ASSERT_TRUE(run.started) << c.code;
    EXPECT_EQ(run.exit_code, c.expected) << c.code;
    EXPECT_EQ(run.output, "");
  }
}

TEST_F(Win32ToolRunnerTest, StandardErrorIsDiscardedAndInputIsEmpty) {
  const ToolRun streams = helpers_.run({"tool_probe", "streams"});
  ASSERT_TRUE(streams.started);
  EXPECT_EQ(streams.exit_code, 0);
  EXPECT_EQ(streams.output, "out");

  const ToolRun input = helpers_.run({"tool_probe", "stdin"});
  ASSERT_TRUE(input.started);
  EXPECT_EQ(input.output, "stdin 0");
}

TEST_F(Win32ToolRunnerTest, OutputIsReadToItsEndByteForByte) {
  constexpr std::size_t kSize = 1 << 20;  // far more than a pipe's buffer
  const ToolRun run = helpers_.run({"tool_probe", "bytes", std::to_string(kSize)});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.output.size(), kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(run.output[i]), i % 256) << "byte " << i;
  }
}

TEST_F(Win32ToolRunnerTest, NoOtherHandleOfTheParentReachesTheTool) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto value = reinterpret_cast<std::uintptr_t>(event.get());
  const ToolRun run = helpers_.run({"tool_probe", "handle", std::to_string(value)});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.output, "invalid");
}

TEST_F(Win32ToolRunnerTest, RefusesWhatIsNotABareNameOfAProgramThere) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {""},
      {"."},
      {".."},
      {"missing_program"},
      {"..\\bin\\argv_echo"},
      {"../bin/argv_echo"},
      {"sub\\argv_echo"},
      {"sub/argv_echo"},
      {"C:argv_echo"},
      {"C:\\windows\\system32\\hostname.exe"},
      {"argv_echo\"x"},
      {"argv_echo..exe"},
      {"argv_echo", std::string("nul\0inside", 10)},
  };
  for (const auto& argv : refused) {
    const ToolRun run = helpers_.run(argv);
    EXPECT_FALSE(run.started) << (argv.empty() ? "(empty)" : argv[0]);
    EXPECT_EQ(run.output, "");
  }
}

// argv_echo.exe planted as hostname.exe in the current folder and first on
// PATH, where a search for "hostname" finds it, for the scope's life.
class PlantedHostname {
 public:
  PlantedHostname()
      : folder_(std::filesystem::temp_directory_path() /
                ("parental_planted_" + std::to_string(GetCurrentProcessId()))),
        previous_folder_(std::filesystem::current_path()) {
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(
        std::filesystem::path(utf8_to_utf16(own_folder())) / L"argv_echo.exe",
        folder_ / L"hostname.exe", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(folder_);
    const DWORD length = GetEnvironmentVariableW(L"PATH", previous_path_, 32768);
    const std::wstring planted_path =
        folder_.wstring() + L";" + std::wstring(previous_path_, length);
    SetEnvironmentVariableW(L"PATH", planted_path.c_str());
  }
  ~PlantedHostname() {
    SetEnvironmentVariableW(L"PATH", previous_path_);
    std::filesystem::current_path(previous_folder_);
    std::filesystem::remove_all(folder_);
  }

  // What argv_echo.exe writes when started with no argument.
  static constexpr const char* kOutput = "0\n0\n";

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_folder_;
  wchar_t previous_path_[32768];
};

TEST(Win32SystemToolTest, RunsTheSystemCopyNotAPlantedOne) {
  ToolRun run;
  {
    const PlantedHostname planted;
    run = Win32ToolRunner().run({"hostname"});
  }
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.output.empty());
  EXPECT_NE(run.output, PlantedHostname::kOutput) << "the planted program ran";
}

// cmd.exe's search order finds a bare name in the current folder first; a
// line that names the program by its System32 path, as the DNS lines do,
// runs the system's copy.
TEST(Win32CommandLineTest, ALineNamingItsProgramBySystemPathRunsTheSystemCopy) {
  ToolRun bare, by_path;
  {
    const PlantedHostname planted;
    bare = Win32ToolRunner().run_command_line("hostname");
    by_path = Win32ToolRunner().run_command_line("%SystemRoot%\\System32\\hostname.exe");
  }
  ASSERT_TRUE(bare.started) << bare.error;
  EXPECT_EQ(bare.output, PlantedHostname::kOutput) << "the search order chose the program";
  ASSERT_TRUE(by_path.started) << by_path.error;
  EXPECT_EQ(by_path.exit_code, 0);
  EXPECT_FALSE(by_path.output.empty());
  EXPECT_NE(by_path.output, PlantedHostname::kOutput) << "the planted program ran";
}

TEST(Win32SystemToolTest, AToolThatSystem32LacksIsNotStarted) {
  EXPECT_FALSE(Win32ToolRunner().run({"parental_no_such_tool"}).started);
}

TEST(Win32CommandLineTest, AFixedLineRunsThroughCmdAndItsOutputComesBack) {
  const ToolRun run = Win32ToolRunner().run_command_line("echo hello");
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "hello\r\n");
  const ToolRun status = Win32ToolRunner().run_command_line("exit /b 3");
  ASSERT_TRUE(status.started);
  EXPECT_EQ(status.exit_code, 3);
}

TEST(Win32CommandLineTest, QuotesAndAmpersandsReachCmdWhole) {
  // A quoted program path first and a quoted argument last: cmd.exe must
  // not take the line's own first and last quotes for its wrapping ones.
  const std::string program = own_folder() + "\\argv_echo.exe";
  const ToolRun run = Win32ToolRunner().run_command_line("\"" + program +
                                                         "\" \"a b\" \"c&d\" & echo done&&"
                                                         "\"" +
                                                         program + "\" \"last one\"");
  ASSERT_TRUE(run.started) << run.error;
  const auto done = run.output.find("done\r\n");
  ASSERT_NE(done, std::string::npos) << run.output;
  EXPECT_EQ(parse_echo(run.output.substr(0, done)),
            (std::vector<std::vector<std::u16string>>{{u"a b", u"c&d"}, {u"a b", u"c&d"}}));
  EXPECT_EQ(parse_echo(run.output.substr(done + 6)),
            (std::vector<std::vector<std::u16string>>{{u"last one"}, {u"last one"}}));
}

TEST(Win32CommandLineTest, ALineThatCmdWouldCutIsRefused) {
  for (const std::string& line : {std::string("echo a\nplanted"), std::string("echo a\rplanted"),
                                  std::string("echo a\0b", 8)}) {
    const ToolRun run = Win32ToolRunner().run_command_line(line);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.error.rfind("CreateProcessW: ", 0), 0u) << run.error;
  }
}

// True once process `pid` has ended (or is gone altogether).
bool has_ended(const std::string& pid) {
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid))));
  return !process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// A tool that never ends, whose child holds its output open and never ends
// either: at the limit both are ended, and the run is a timed-out failure.
// Without the job the child would keep the pipe open and the run never return.
TEST(Win32ToolTimeLimitTest, AHungToolAndItsChildAreEndedAtTheLimit) {
  Win32ToolRunner limited(own_folder(), 1);
  const ToolRun run = limited.run({"tool_probe", "hang-child"});
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_code, kTimedOutExitCode);
  ASSERT_FALSE(run.output.empty()) << "the child's id";
  EXPECT_TRUE(has_ended(run.output));

  std::string probe_line(1, '"');
  probe_line.append(own_folder()).append("\\tool_probe.exe\" hang-child");
  const ToolRun line = limited.run_command_line(probe_line);
  ASSERT_TRUE(line.started) << line.error;
  EXPECT_TRUE(line.timed_out);
  EXPECT_EQ(line.exit_code, kTimedOutExitCode);
  ASSERT_FALSE(line.output.empty());
  EXPECT_TRUE(has_ended(line.output)) << "cmd.exe's grandchild too";
}

}  // namespace
}  // namespace platform::win32
