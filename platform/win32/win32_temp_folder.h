// Test support: a fresh folder under the user's temporary folder
// (GetTempPathW), removed with everything in it, read-only files included,
// when the object goes. The Windows twin of platform/testing/temp_folder.h.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::testing {

class Win32TempFolder {
 public:
  Win32TempFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
      throw std::runtime_error(win32::win32_error_text("GetTempPathW", ::GetLastError()));
    }
    const std::u16string folder(reinterpret_cast<const char16_t*>(base), length);
    for (unsigned attempt = 0;; ++attempt) {
      const std::u16string name =
          folder +
          utf8_to_utf16("parental-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                        std::to_string(::GetTickCount64()) + "-" + std::to_string(attempt));
      if (::CreateDirectoryW(wide(name), nullptr)) {
        path_ = name;
        break;
      }
      if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) {
        throw std::runtime_error(win32::win32_error_text("CreateDirectoryW", ::GetLastError()));
      }
    }
  }
  ~Win32TempFolder() { remove_tree(path_); }
  Win32TempFolder(const Win32TempFolder&) = delete;
  Win32TempFolder& operator=(const Win32TempFolder&) = delete;

  std::string path() const { return utf16_to_utf8(path_); }
  // A path inside the folder.
  std::string file(const std::string& name) const { return path() + "\\" + name; }

 private:
  static const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
  }

  static void remove_tree(const std::u16string& folder) {
    WIN32_FIND_DATAW entry;
    {
      const win32::UniqueFindHandle search(::FindFirstFileW(wide(folder + u"\\*"), &entry));
      if (search) {
        do {
          const std::u16string name(reinterpret_cast<const char16_t*>(entry.cFileName));
          if (name == u"." || name == u"..") continue;
          const std::u16string inside = folder + u"\\" + name;
          ::SetFileAttributesW(wide(inside), FILE_ATTRIBUTE_NORMAL);
          if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            remove_tree(inside);
          } else {
            ::DeleteFileW(wide(inside));
          }
        } while (::FindNextFileW(search.get(), &entry));
      }
    }
    ::RemoveDirectoryW(wide(folder));
  }

  std::u16string path_;
};

}  // namespace platform::testing
