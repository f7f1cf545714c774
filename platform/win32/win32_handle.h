// Owners of what Win32 calls hand out, so that every handle and every buffer
// the system allocates is given back on every path: UniqueHandle closes a
// kernel handle (CloseHandle); LocalPtr frees memory the system allocated
// with LocalAlloc (security descriptors, SDDL strings, FormatMessageW's
// text).
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

namespace platform::win32 {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  // False for both of Win32's "no handle" values, null and INVALID_HANDLE_VALUE.
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (*this) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

struct LocalFreeDeleter {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// Memory from LocalAlloc, of type T (void for a PSECURITY_DESCRIPTOR).
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace platform::win32
