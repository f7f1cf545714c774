// Ownership of what a Win32 call hands out: a handle, or a buffer the system
// allocated. UniqueHandle closes its value exactly once, when it is reset or
// destroyed; it moves and does not copy. Traits say what an empty value is
// and how a value is closed:
//
//   struct Traits {
//     using Value = ...;
//     static Value empty();             // the value that owns nothing
//     static bool owns(Value value);    // false for every "no handle" value
//     static void close(Value value);   // called only when owns(value)
//   };
#pragma once

#include <windows.h>

#include <utility>

namespace platform::win32 {

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() = default;
  explicit UniqueHandle(Value value) : value_(value) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Value get() const { return value_; }
  explicit operator bool() const { return Traits::owns(value_); }

  // Gives up ownership without closing.
  Value release() { return std::exchange(value_, Traits::empty()); }

  // Closes the value held, if any, and takes `value`.
  void reset(Value value = Traits::empty()) {
    const Value old = std::exchange(value_, value);
    if (Traits::owns(old)) Traits::close(old);
  }

 private:
  Value value_ = Traits::empty();
};

// A kernel object's handle (file, event, process, pipe, ...), closed with
// CloseHandle. Both NULL and INVALID_HANDLE_VALUE own nothing, since Win32
// calls return one or the other on failure.
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value empty() { return nullptr; }
  static bool owns(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void close(Value value) { CloseHandle(value); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// A buffer the system allocated with LocalAlloc for the caller (FormatMessageW
// with FORMAT_MESSAGE_ALLOCATE_BUFFER, ConvertStringSidToSidW, ...).
struct LocalMemoryTraits {
  using Value = HLOCAL;
  static Value empty() { return nullptr; }
  static bool owns(Value value) { return value != nullptr; }
  static void close(Value value) { LocalFree(value); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

}  // namespace platform::win32
