#include "platform/win32/win32_std_streams.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"

namespace platform::win32 {
namespace {

DWORD handle_id(StdStream stream) {
  return stream == StdStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

std::FILE* c_stream(StdStream stream) { return stream == StdStream::kOutput ? stdout : stderr; }

// Points the C runtime's descriptor 1 or 2, and stdout or stderr with it, at
// `file`. The descriptor gets a duplicate of the handle, so the runtime owns
// its own copy.
void follow_in_c_runtime(StdStream stream, HANDLE file) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return;
  }
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_APPEND);
  if (descriptor < 0) {
    ::CloseHandle(copy);
    return;
  }
  const int number = stream == StdStream::kOutput ? 1 : 2;
  std::FILE* const c = c_stream(stream);
  std::fflush(c);
  const bool moved = ::_dup2(descriptor, number) == 0;
  ::_close(descriptor);
  if (!moved) return;
  (void)::_setmode(number, _O_BINARY);
  // The runtime gives a stream the process started without no descriptor at
  // all (-2), and Wine's refuses to reopen such a stream, so the descriptor
  // goes into msvcrt's FILE, whose fields are public, directly.
  if (::_fileno(c) != number) c->_file = number;
  std::setvbuf(c, nullptr, _IONBF, 0);
}

}  // namespace

Win32StdStreams::~Win32StdStreams() {
  for (const StdStream stream : {StdStream::kOutput, StdStream::kError}) {
    Stream& s = state(stream);
    if (s.redirected && ::GetStdHandle(handle_id(stream)) == s.redirected.get()) {
      ::SetStdHandle(handle_id(stream), s.before);
    }
  }
}

bool Win32StdStreams::is_present(StdStream stream) {
  const HANDLE handle = ::GetStdHandle(handle_id(stream));
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  // A handle inherited from a console the process is not attached to is a
  // number that names nothing here.
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

Status Win32StdStreams::point_at_file_locked(StdStream stream, Stream& s, const std::string& path) {
  UniqueHandle file(::CreateFileW(reinterpret_cast<const wchar_t*>(utf8_to_utf16(path).c_str()),
                                  FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error_failure("CreateFileW");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) size.QuadPart = 0;
  const HANDLE before = ::GetStdHandle(handle_id(stream));
  if (!::SetStdHandle(handle_id(stream), file.get())) return last_error_failure("SetStdHandle");
  follow_in_c_runtime(stream, file.get());
  if (!s.redirected) s.before = before;
  s.redirected = std::move(file);
  s.path = path;
  s.file_size = static_cast<std::uint64_t>(size.QuadPart);
  return Status::ok();
}

Status Win32StdStreams::redirect_to_file(StdStream stream, const std::string& path,
                                         const LogFileRotation& rotation) {
  Stream& s = state(stream);
  const std::lock_guard lock(s.mutex);
  Status pointed = point_at_file_locked(stream, s, path);
  if (pointed.is_ok()) s.rotation = rotation;
  return pointed;
}

// The open file is renamed, which its FILE_SHARE_DELETE allows, and keeps
// its security; the new file inherits the folder's, as the first one did.
void Win32StdStreams::rotate_locked(StdStream stream, Stream& s) {
  const Status moved =
      shift_log_files(s.path, s.rotation, [](const std::string& from, const std::string& to) {
        if (::MoveFileExW(reinterpret_cast<const wchar_t*>(utf8_to_utf16(from).c_str()),
                          reinterpret_cast<const wchar_t*>(utf8_to_utf16(to).c_str()),
                          MOVEFILE_REPLACE_EXISTING)) {
          return Status::ok();
        }
        return last_error_failure("MoveFileExW");
      });
  // Once moved, the old file counts as new even when the reopening failed:
  // it is the rotated one now, and shifting again would push it out.
  if (moved.is_ok() && !point_at_file_locked(stream, s, s.path).is_ok()) s.file_size = 0;
}

void Win32StdStreams::write(StdStream stream, std::string_view text) {
  Stream& s = state(stream);
  const std::lock_guard lock(s.mutex);
  // The standard handle is the C runtime's copy of the file's, which its
  // _dup2 set, so the stream is known by its redirection.
  if (s.redirected && s.file_size > 0 && s.file_size + text.size() > s.rotation.max_bytes) {
    rotate_locked(stream, s);
  }
  const HANDLE handle = ::GetStdHandle(handle_id(stream));
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (s.redirected) s.file_size += text.size();
  // One call for the whole text, so a line appended to a shared log file
  // stays whole; a pipe that takes part of it gets the rest after.
  while (!text.empty()) {
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), want, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace platform::win32
