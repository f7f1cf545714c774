// A program for the tool runner's tests, one behaviour per first argument:
//   exit N     ends with exit code N
//   streams    writes "out" to standard output and "err" to standard error
//   stdin      reads standard input to its end; prints "stdin N" (bytes read)
//   bytes N    writes N bytes, byte i being i modulo 256
//   handle H   prints "valid" when H (decimal) is a handle of this process
//   hang       never ends
//   hang-child starts "tool_probe hang" with its standard handles, prints
//              the child's process id, and never ends
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace {

bool write_to(DWORD stream, std::string_view text) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) != FALSE;
}

unsigned long long number(const wchar_t* text) { return std::wcstoull(text, nullptr, 10); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring_view mode = argv[1];
  if (mode == L"exit" && argc == 3) {
    ExitProcess(static_cast<UINT>(number(argv[2])));
  }
  if (mode == L"streams") {
    return write_to(STD_ERROR_HANDLE, "err") && write_to(STD_OUTPUT_HANDLE, "out") ? 0 : 3;
  }
  if (mode == L"stdin") {
    unsigned long long total = 0;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
      total += read;
    }
    return write_to(STD_OUTPUT_HANDLE, "stdin " + std::to_string(total)) ? 0 : 3;
  }
  if (mode == L"bytes" && argc == 3) {
    std::string bytes(static_cast<std::size_t>(number(argv[2])), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
    return write_to(STD_OUTPUT_HANDLE, bytes) ? 0 : 3;
  }
  if (mode == L"handle" && argc == 3) {
    DWORD flags = 0;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number(argv[2])));
    return write_to(STD_OUTPUT_HANDLE, GetHandleInformation(handle, &flags) ? "valid" : "invalid")
               ? 0
               : 3;
  }
  if (mode == L"hang") Sleep(INFINITE);
  if (mode == L"hang-child") {
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 3;
    std::wstring line = L"\"" + std::wstring(self) + L"\" hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
      return 3;
    }
    if (!write_to(STD_OUTPUT_HANDLE, std::to_string(child.dwProcessId))) return 3;
    Sleep(INFINITE);
  }
  return 2;
}
