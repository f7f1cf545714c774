// A program for the tool runner's tests: prints the arguments it was given,
// as CommandLineToArgvW splits its command line and as the C runtime split
// it for wmain, so a test sees both parsers. Each block is the count, then
// one line per argument after the program name: its UTF-16 units in hex,
// four digits each, so every unit shows (an empty argument is an empty line).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string hex_units(const wchar_t* text) {
  std::string line;
  for (; *text != L'\0'; ++text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(*text));
    line += unit;
  }
  return line;
}

std::string block(int argc, wchar_t** argv) {
  std::string text = std::to_string(argc > 0 ? argc - 1 : 0) + "\n";
  for (int i = 1; i < argc; ++i) text += hex_units(argv[i]) + "\n";
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int shell_count = 0;
  wchar_t** shell_argv = CommandLineToArgvW(GetCommandLineW(), &shell_count);
  if (shell_argv == nullptr) return 2;
  const std::string text = block(shell_count, shell_argv) + block(argc, argv);
  LocalFree(shell_argv);
  DWORD written = 0;
  const BOOL ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
                            static_cast<DWORD>(text.size()), &written, nullptr);
  return ok ? 0 : 3;
}
