#include <windows.h>

#include <string>

#include "platform/background_thread.h"
#include "platform/utf16.h"

namespace platform {
namespace {

using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

// SetThreadDescription came with Windows 10 (1607), which exports it from
// KernelBase.dll alone; later systems from kernel32.dll too. On an older
// system the thread keeps no name.
SetThreadDescriptionCall set_thread_description() {
  static const SetThreadDescriptionCall call = [] {
    for (const wchar_t* library : {L"kernel32.dll", L"KernelBase.dll"}) {
      const HMODULE module = ::GetModuleHandleW(library);
      const FARPROC found = module ? ::GetProcAddress(module, "SetThreadDescription") : nullptr;
      if (found != nullptr) {
        return reinterpret_cast<SetThreadDescriptionCall>(reinterpret_cast<void (*)()>(found));
      }
    }
    return SetThreadDescriptionCall{nullptr};
  }();
  return call;
}

}  // namespace

void name_current_thread(std::string_view name) {
  const SetThreadDescriptionCall call = set_thread_description();
  if (call == nullptr) return;
  const std::u16string text = utf8_to_utf16(name);
  call(::GetCurrentThread(), reinterpret_cast<const wchar_t*>(text.c_str()));
}

}  // namespace platform
