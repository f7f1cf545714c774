// Owners of what Win32 calls hand out. Each owner closes its object once, with
// the call that matches how it was obtained, and can be moved but not copied.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

namespace platform::win32 {

// `Traits` names the value type, the value that owns nothing, whether a value
// is a live object, and how to close one.
template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() = default;
  explicit UniqueResource(Value value) : value_(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  Value get() const { return value_; }
  bool valid() const { return Traits::is_valid(value_); }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  Value release() { return std::exchange(value_, Traits::empty()); }

  // Closes what is owned now, then owns `value`.
  void reset(Value value = Traits::empty()) {
    const Value old = std::exchange(value_, value);
    if (Traits::is_valid(old)) Traits::close(old);
  }

 private:
  Value value_ = Traits::empty();
};

// A kernel object closed by CloseHandle. Calls report failure either with
// null (CreateEventW, OpenThread) or with INVALID_HANDLE_VALUE (CreateFileW,
// CreateToolhelp32Snapshot); neither is ever closed.
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value empty() { return nullptr; }
  static bool is_valid(Value handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(Value handle) { ::CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// A search of FindFirstFileW, closed by FindClose.
struct FindHandleTraits {
  using Value = HANDLE;
  static Value empty() { return INVALID_HANDLE_VALUE; }
  static bool is_valid(Value handle) { return handle != INVALID_HANDLE_VALUE; }
  static void close(Value handle) { ::FindClose(handle); }
};
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

// Memory the system allocated for the caller with LocalAlloc (FormatMessageW's
// buffer, GetThreadDescription's text), freed by LocalFree.
struct LocalMemoryTraits {
  using Value = void*;
  static Value empty() { return nullptr; }
  static bool is_valid(Value memory) { return memory != nullptr; }
  static void close(Value memory) { ::LocalFree(memory); }
};
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;

// The same memory seen as a T (void for a PSECURITY_DESCRIPTOR), for calls
// that hand out a typed pointer.
struct LocalFreeDeleter {
  void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

// A block of GlobalAlloc, freed by GlobalFree unless released to its new
// owner (SetClipboardData hands it to the system).
struct GlobalMemoryTraits {
  using Value = HGLOBAL;
  static Value empty() { return nullptr; }
  static bool is_valid(Value memory) { return memory != nullptr; }
  static void close(Value memory) { ::GlobalFree(memory); }
};
using UniqueGlobalMemory = UniqueResource<GlobalMemoryTraits>;

// A module loaded by LoadLibraryExW, freed by FreeLibrary.
struct ModuleTraits {
  using Value = HMODULE;
  static Value empty() { return nullptr; }
  static bool is_valid(Value module) { return module != nullptr; }
  static void close(Value module) { ::FreeLibrary(module); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// A registry key opened or created by RegCreateKeyExW, closed by RegCloseKey.
struct RegistryKeyTraits {
  using Value = HKEY;
  static Value empty() { return nullptr; }
  static bool is_valid(Value key) { return key != nullptr; }
  static void close(Value key) { ::RegCloseKey(key); }
};
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;
// A window made by CreateWindowExW, destroyed by DestroyWindow on the thread
// that made it.
struct WindowTraits {
  using Value = HWND;
  static Value empty() { return nullptr; }
  static bool is_valid(Value window) { return window != nullptr; }
  static void close(Value window) { ::DestroyWindow(window); }
};
using UniqueWindow = UniqueResource<WindowTraits>;

// A GDI object (bitmap, font, brush) made by its Create call, deleted by
// DeleteObject once nothing has it selected.
template <typename Handle>
struct GdiObjectTraits {
  using Value = Handle;
  static Value empty() { return nullptr; }
  static bool is_valid(Value object) { return object != nullptr; }
  static void close(Value object) { ::DeleteObject(object); }
};
using UniqueBitmap = UniqueResource<GdiObjectTraits<HBITMAP>>;
using UniqueFont = UniqueResource<GdiObjectTraits<HFONT>>;
using UniqueBrush = UniqueResource<GdiObjectTraits<HBRUSH>>;

// A memory device context of CreateCompatibleDC, deleted by DeleteDC.
struct MemoryDcTraits {
  using Value = HDC;
  static Value empty() { return nullptr; }
  static bool is_valid(Value dc) { return dc != nullptr; }
  static void close(Value dc) { ::DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;

// The screen's device context of GetDC(nullptr), released by ReleaseDC.
struct ScreenDcTraits {
  using Value = HDC;
  static Value empty() { return nullptr; }
  static bool is_valid(Value dc) { return dc != nullptr; }
  static void close(Value dc) { ::ReleaseDC(nullptr, dc); }
};
using UniqueScreenDc = UniqueResource<ScreenDcTraits>;

// An icon of CreateIconIndirect, destroyed by DestroyIcon once no window or
// notification icon shows it.
struct IconTraits {
  using Value = HICON;
  static Value empty() { return nullptr; }
  static bool is_valid(Value icon) { return icon != nullptr; }
  static void close(Value icon) { ::DestroyIcon(icon); }
};
using UniqueIcon = UniqueResource<IconTraits>;

// A menu of CreatePopupMenu that no window owns, destroyed by DestroyMenu.
struct MenuTraits {
  using Value = HMENU;
  static Value empty() { return nullptr; }
  static bool is_valid(Value menu) { return menu != nullptr; }
  static void close(Value menu) { ::DestroyMenu(menu); }
};
using UniqueMenu = UniqueResource<MenuTraits>;

// A window class of RegisterClassExW, unregistered when it goes; every window
// of the class must be destroyed first.
class RegisteredWindowClass {
 public:
  RegisteredWindowClass() = default;
  RegisteredWindowClass(ATOM atom, HINSTANCE instance) : atom_(atom), instance_(instance) {}
  ~RegisteredWindowClass() {
    if (atom_ != 0) ::UnregisterClassW(MAKEINTATOM(atom_), instance_);
  }
  RegisteredWindowClass(const RegisteredWindowClass&) = delete;
  RegisteredWindowClass& operator=(const RegisteredWindowClass&) = delete;

  ATOM atom() const { return atom_; }

 private:
  ATOM atom_ = 0;
  HINSTANCE instance_ = nullptr;
};

}  // namespace platform::win32
