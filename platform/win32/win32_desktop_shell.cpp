#include "platform/win32/win32_desktop_shell.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_program_path.h"
#include "platform/windows_command_line.h"

namespace platform::win32 {
namespace {

constexpr int kProcessSystemDpiAware = 1;
using SetProcessDpiAwarenessCall = HRESULT(WINAPI*)(int value);

// A COM apartment entered for one call, left again only when this entered it.
class ComApartment {
 public:
  ComApartment()
      : entered_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComApartment() {
    if (entered_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  const bool entered_;  // S_OK and S_FALSE both count one CoUninitialize
};

}  // namespace

Status Win32DesktopShell::declare_system_dpi_aware() {
  UniqueModule shcore(LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!shcore) return last_error_failure("LoadLibraryExW(shcore.dll)");
  const FARPROC address = GetProcAddress(shcore.get(), "SetProcessDpiAwareness");
  if (address == nullptr) return last_error_failure("GetProcAddress(SetProcessDpiAwareness)");
  // Through the generic function type, which converts to any other.
  const auto call =
      reinterpret_cast<SetProcessDpiAwarenessCall>(reinterpret_cast<void (*)()>(address));
  const HRESULT result = call(kProcessSystemDpiAware);
  if (FAILED(result)) {
    return Status::failure(hresult_error_text("SetProcessDpiAwareness", result));
  }
  return Status::ok();
}

namespace {

// ShellExecuteW of `verb` on `file`, inside a single-threaded COM apartment
// when the calling thread has none yet, as the shell's extensions expect.
Status shell_execute(const wchar_t* verb, const std::u16string& file,
                     const std::u16string* parameters, const std::u16string* directory) {
  const auto wide = [](const std::u16string* text) {
    return text == nullptr ? nullptr : reinterpret_cast<const wchar_t*>(text->c_str());
  };
  const ComApartment apartment;
  SetLastError(ERROR_SUCCESS);
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, verb, wide(&file), wide(parameters), wide(directory), SW_SHOWNORMAL));
  if (result > 32) return Status::ok();
  // The result is one of the shell's SE_ERR codes; the thread's last error,
  // when set, says more.
  const DWORD code = GetLastError();
  if (code != ERROR_SUCCESS) return win32_failure("ShellExecuteW", code);
  return Status::failure("ShellExecuteW: error " + std::to_string(result));
}

}  // namespace

Status Win32DesktopShell::open_address(std::string_view address) {
  return shell_execute(L"open", utf8_to_utf16(address), nullptr, nullptr);
}

Status Win32DesktopShell::run_elevated(std::string_view program,
                                       const std::vector<std::string>& arguments) {
  if (!is_bare_program_name(program)) {
    return Status::failure("run_elevated: not a program of this folder: " + std::string(program));
  }
  const std::u16string folder = running_program_folder();
  if (folder.empty()) return last_error_failure("GetModuleFileNameW");
  const std::u16string file = folder + utf8_to_utf16(program) + u".exe";
  std::string parameters;
  for (const std::string& argument : arguments) {
    if (!parameters.empty()) parameters += ' ';
    append_command_line_argument(argument, parameters);
  }
  const std::u16string wide_parameters = utf8_to_utf16(parameters);
  return shell_execute(L"runas", file, &wide_parameters, &folder);
}

}  // namespace platform::win32
