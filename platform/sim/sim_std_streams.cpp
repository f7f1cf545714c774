#include "platform/sim/sim_std_streams.h"

namespace platform::sim {

bool SimStdStreams::is_present(StdStream stream) {
  std::lock_guard lock(mutex_);
  return of(stream).present;
}

Status SimStdStreams::redirect_to_file(StdStream stream, const std::string& path,
                                       const LogFileRotation& rotation) {
  Status created = files_.ensure_file(path);
  if (!created.is_ok()) return created;
  const std::uint64_t size = files_.file_content(path).value_or("").size();
  recorder_.record(stream == StdStream::kOutput ? "redirect_stdout" : "redirect_stderr", {path});
  std::lock_guard lock(mutex_);
  Stream& s = of(stream);
  s.present = true;
  s.file = path;
  s.rotation = rotation;
  s.file_size = size;
  return Status::ok();
}

void SimStdStreams::rotate_locked(Stream& s) {
  const Status moved =
      shift_log_files(s.file, s.rotation, [this](const std::string& from, const std::string& to) {
        return files_.move_replacing(from, to);
      });
  if (!moved.is_ok() || !files_.ensure_file(s.file).is_ok()) return;
  s.file_size = 0;
}

void SimStdStreams::write(StdStream stream, std::string_view text) {
  std::lock_guard lock(mutex_);
  Stream& s = of(stream);
  if (!s.present) return;
  if (s.file.empty()) {
    s.console += text;
    return;
  }
  if (s.file_size > 0 && s.file_size + text.size() > s.rotation.max_bytes) rotate_locked(s);
  files_.append_to_file(s.file, text);
  s.file_size += text.size();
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
