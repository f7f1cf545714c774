// Test support: thread names as GetThreadDescription gives them, for every
// thread of this process in a Toolhelp snapshot.
#include <windows.h>
// After windows.h, whose types it uses:
#include <tlhelp32.h>

#include "platform/testing/thread_names.h"
#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"

namespace platform::testing {
namespace {

using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);

GetThreadDescriptionCall get_thread_description() {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel32 ? ::GetProcAddress(kernel32, "GetThreadDescription") : nullptr;
  return reinterpret_cast<GetThreadDescriptionCall>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  const GetThreadDescriptionCall describe = get_thread_description();
  const win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot || describe == nullptr) return names;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more;
       more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
    const win32::UniqueHandle thread(
        ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    // A thread that ended since the snapshot cannot be opened.
    if (!thread) continue;
    PWSTR text = nullptr;
    if (FAILED(describe(thread.get(), &text))) continue;
    const win32::UniqueLocalMemory owner(text);
    names.push_back(text ? utf16_to_utf8(reinterpret_cast<const char16_t*>(text)) : "");
  }
  return names;
}

}  // namespace platform::testing
