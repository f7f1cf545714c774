#include "platform/win32/win32_std_streams.h"

namespace platform::win32 {

bool Win32StdStreams::is_present(StdStream) { return true; }
Status Win32StdStreams::redirect_to_file(StdStream, const std::string&) {
  return Status::failure("not written yet");
}
void Win32StdStreams::write(StdStream, std::string_view) {}

}  // namespace platform::win32
