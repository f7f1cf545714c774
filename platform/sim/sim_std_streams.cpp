#include "platform/sim/sim_std_streams.h"

namespace platform::sim {

bool SimStdStreams::is_present(StdStream stream) {
  std::lock_guard lock(mutex_);
  return of(stream).present;
}

Status SimStdStreams::redirect_to_file(StdStream stream, const std::string& path) {
  Status created = files_.ensure_file(path);
  if (!created.is_ok()) return created;
  recorder_.record(stream == StdStream::kOutput ? "redirect_stdout" : "redirect_stderr", {path});
  std::lock_guard lock(mutex_);
  Stream& s = of(stream);
  s.present = true;
  s.file = path;
  return Status::ok();
}

void SimStdStreams::write(StdStream stream, std::string_view text) {
  std::string file;
  {
    std::lock_guard lock(mutex_);
    Stream& s = of(stream);
    if (!s.present) return;
    if (s.file.empty()) {
      s.console += text;
      return;
    }
    file = s.file;
  }
  files_.append_to_file(file, text);
}

void SimStdStreams::set_present(StdStream stream, bool present) {
  std::lock_guard lock(mutex_);
  of(stream).present = present;
}

std::string SimStdStreams::console_text(StdStream stream) {
  std::lock_guard lock(mutex_);
  return of(stream).console;
}

}  // namespace platform::sim
