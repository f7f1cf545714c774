#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_folder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_read_only_file(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The folder that holds `path`, or empty when `path` has none: "C:\a\b" gives
// "C:\a", "C:\a" gives "C:\" (a drive's root keeps its separator).
std::u16string parent_of(const std::u16string& path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  while (end > 0 && !is_separator(path[end - 1])) --end;
  if (end == 0) return {};
  std::size_t cut = end;
  while (cut > 0 && is_separator(path[cut - 1])) --cut;
  if (cut == 0) return {};
  if (path[cut - 1] == u':') return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

Status create_folder_tree(const std::u16string& path) {
  if (is_folder(::GetFileAttributesW(wide(path)))) return Status::ok();
  if (::CreateDirectoryW(wide(path), nullptr)) return Status::ok();
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const std::u16string parent = parent_of(path);
    if (parent.empty() || parent.size() >= path.size())
      return win32_failure("CreateDirectoryW", error);
    if (Status made = create_folder_tree(parent); !made.is_ok()) return made;
    if (::CreateDirectoryW(wide(path), nullptr)) return Status::ok();
    error = ::GetLastError();
  }
  // Another process may have made the folder meanwhile; a file in its place is a failure.
  if (error == ERROR_ALREADY_EXISTS && is_folder(::GetFileAttributesW(wide(path)))) {
    return Status::ok();
  }
  return win32_failure("CreateDirectoryW", error);
}

// `path` opened with `access`, leaving every other opener free to read, write
// and delete, so SQLite's handles on the same file are never refused.
UniqueHandle open_shared(const std::u16string& path, DWORD access, DWORD flags = 0) {
  return UniqueHandle(::CreateFileW(wide(path), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
}

std::uint64_t combine(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

std::string Win32FileSystem::join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path.append(name);
}

bool Win32FileSystem::exists(const std::string& path) {
  return ::GetFileAttributesW(wide(utf8_to_utf16(path))) != INVALID_FILE_ATTRIBUTES;
}

Status Win32FileSystem::create_directories(const std::string& path) {
  return create_folder_tree(utf8_to_utf16(path));
}

Status Win32FileSystem::list_files(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  std::u16string pattern = utf8_to_utf16(folder);
  if (!pattern.empty() && !is_separator(pattern.back())) pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW entry;
  const UniqueFindHandle search(::FindFirstFileW(wide(pattern), &entry));
  if (!search) {
    const DWORD error = ::GetLastError();
    // A drive's root holds no "." entry, so a search of an empty one finds nothing.
    if (error == ERROR_FILE_NOT_FOUND) return Status::ok();
    return win32_failure("FindFirstFileW", error);
  }
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names->push_back(utf16_to_utf8(reinterpret_cast<const char16_t*>(entry.cFileName)));
    }
  } while (::FindNextFileW(search.get(), &entry));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) return win32_failure("FindNextFileW", error);
  return Status::ok();
}

Status Win32FileSystem::move_replacing(const std::string& from, const std::string& to) {
  const std::u16string target = utf8_to_utf16(to);
  // Windows refuses to replace a read-only file; Wine would replace it, so
  // the rule is kept here for every system the program runs on.
  if (is_read_only_file(target)) return win32_failure("MoveFileExW", ERROR_ACCESS_DENIED);
  if (!::MoveFileExW(wide(utf8_to_utf16(from)), wide(target), MOVEFILE_REPLACE_EXISTING)) {
    return last_error_failure("MoveFileExW");
  }
  return Status::ok();
}

Status Win32FileSystem::get_attributes(const std::string& path, FileAttributes* attributes) {
  const DWORD bits = ::GetFileAttributesW(wide(utf8_to_utf16(path)));
  if (bits == INVALID_FILE_ATTRIBUTES) return last_error_failure("GetFileAttributesW");
  attributes->bits = bits;
  return Status::ok();
}

Status Win32FileSystem::set_attributes(const std::string& path, FileAttributes attributes) {
  // No attribute at all is spelt FILE_ATTRIBUTE_NORMAL, which is valid only alone.
  const DWORD bits = attributes.bits == 0 ? FILE_ATTRIBUTE_NORMAL : attributes.bits;
  if (!::SetFileAttributesW(wide(utf8_to_utf16(path)), bits)) {
    return last_error_failure("SetFileAttributesW");
  }
  return Status::ok();
}

Status Win32FileSystem::get_identity(const std::string& path, FileIdentity* identity) {
  // Reading attributes takes no share access, so no other opener is refused;
  // backup semantics let a folder be opened too.
  const UniqueHandle file =
      open_shared(utf8_to_utf16(path), FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) return last_error_failure("CreateFileW");
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    return last_error_failure("GetFileInformationByHandle");
  }
  identity->volume = info.dwVolumeSerialNumber;
  identity->file = combine(info.nFileIndexHigh, info.nFileIndexLow);
  identity->size = combine(info.nFileSizeHigh, info.nFileSizeLow);
  identity->modified = static_cast<std::int64_t>(
      combine(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  return Status::ok();
}

Status Win32FileSystem::read_file(const std::string& path, std::string* content) {
  const UniqueHandle file = open_shared(utf8_to_utf16(path), GENERIC_READ);
  if (!file) return last_error_failure("CreateFileW");
  std::string data;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    data.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  // Read to the end, whatever the size was a moment ago.
  char chunk[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr)) {
      return last_error_failure("ReadFile");
    }
    if (read == 0) break;
    data.append(chunk, read);
  }
  *content = std::move(data);
  return Status::ok();
}

Status Win32FileSystem::write_file(const std::string& path, std::string_view content) {
  const std::u16string name = utf8_to_utf16(path);
  // Windows refuses to open a read-only file for writing; Wine would replace
  // its content, so the rule is kept here for every system.
  if (is_read_only_file(name)) return win32_failure("CreateFileW", ERROR_ACCESS_DENIED);
  // Others may read while it is written; a file another process holds open
  // for writing (a database) is refused rather than overwritten under it.
  const UniqueHandle file(::CreateFileW(wide(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error_failure("CreateFileW");
  while (!content.empty()) {
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(content.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!::WriteFile(file.get(), content.data(), want, &written, nullptr)) {
      return last_error_failure("WriteFile");
    }
    if (written == 0) return win32_failure("WriteFile", ERROR_WRITE_FAULT);
    content.remove_prefix(written);
  }
  return Status::ok();
}

Status Win32FileSystem::delete_file(const std::string& path) {
  if (!::DeleteFileW(wide(utf8_to_utf16(path)))) return last_error_failure("DeleteFileW");
  return Status::ok();
}

}  // namespace platform::win32
