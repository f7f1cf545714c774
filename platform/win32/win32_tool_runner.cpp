#include "platform/win32/win32_tool_runner.h"

#include <windows.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/windows_command_line.h"

namespace platform::win32 {
namespace {

// A name that stays inside the tool folder: no separator, drive, stream,
// parent folder, or character that the quoted first word cannot carry.
bool is_bare_program_name(std::string_view name) {
  if (name.empty() || name == ".") return false;
  if (name.find_first_of("\\/:\"") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::optional<std::string> system_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
}

std::string program_path(std::string folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  folder += name;
  if (name.find('.') == std::string_view::npos) folder += ".exe";
  return folder;
}

// The attribute list of STARTUPINFOEX, holding the handles the tool may
// inherit; `handles` must outlive it.
class InheritedHandleList {
 public:
  explicit InheritedHandleList(std::span<HANDLE> handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size_bytes(), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;
  ~InheritedHandleList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Reads a pipe to its end on a thread of its own, so that the wait for the
// tool can stop at its limit while the read blocks.
class PipeReader {
 public:
  explicit PipeReader(HANDLE pipe) : pipe_(pipe) {
    thread_.reset(CreateThread(nullptr, 0, &PipeReader::read_to_end, this, 0, nullptr));
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  // The read ends once every holder of the pipe's write end has closed it.
  ~PipeReader() {
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
  }

  bool started() const { return static_cast<bool>(thread_); }
  // True when the read reached the pipe's end within `milliseconds`.
  bool wait(DWORD milliseconds) const {
    return WaitForSingleObject(thread_.get(), milliseconds) == WAIT_OBJECT_0;
  }
  // What was read; only once wait() has returned true.
  std::string& output() { return output_; }

 private:
  static DWORD WINAPI read_to_end(void* self) {
    auto* reader = static_cast<PipeReader*>(self);
    char buffer[4096];
    DWORD read = 0;
    try {
      while (ReadFile(reader->pipe_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        reader->output_.append(buffer, read);
      }
    } catch (...) {
      // Out of memory: the output read so far is kept.
    }
    return 0;
  }

  HANDLE pipe_;
  std::string output_;
  UniqueHandle thread_;
};

// Milliseconds left until `deadline` of GetTickCount64.
DWORD remaining(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

}  // namespace

ToolRun Win32ToolRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty() || !is_bare_program_name(argv[0])) return {};
  const auto arguments = std::span<const std::string>(argv).subspan(1);
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const std::string& a) { return a.find('\0') != std::string::npos; })) {
    return {};
  }
  const std::optional<std::string> folder = tool_folder_ ? tool_folder_ : system_folder();
  if (!folder) return {};
  const std::string path = program_path(*folder, argv[0]);
  return start_and_wait(path, windows_command_line(path, arguments),
                        limit_or(kToolTimeLimitSeconds));
}

ToolRun Win32ToolRunner::run_command_line(const std::string& line) {
  // cmd.exe would end the command at a line break; a null would cut the line.
  if (line.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    ToolRun refused;
    refused.error = win32_error_text("CreateProcessW", ERROR_INVALID_PARAMETER);
    return refused;
  }
  const std::optional<std::string> folder = system_folder();
  if (!folder) return {};
  const std::string path = program_path(*folder, "cmd.exe");
  // /d skips the AutoRun commands of the registry; with /s cmd.exe drops
  // only the first and the last quote of what follows /c, so the line
  // reaches it whole, its own quotes included.
  return start_and_wait(path, "\"" + path + "\" /d /s /c \"" + line + "\"",
                        limit_or(command_line_time_limit(line)));
}

ToolRun Win32ToolRunner::start_and_wait(const std::string& path, const std::string& line,
                                        double limit_seconds) {
  ToolRun result;
  const auto fail = [&result](const char* call) {
    result.error = win32_error_text(call, GetLastError());
    return result;
  };
  const std::u16string application = utf8_to_utf16(path);
  std::u16string command_line = utf8_to_utf16(line);

  // Created uninheritable; only the two ends the tool gets are made
  // inheritable, and the handle list confines inheritance to them.
  HANDLE pipe_read = nullptr;
  HANDLE pipe_write = nullptr;
  if (!CreatePipe(&pipe_read, &pipe_write, nullptr, 0)) return fail("CreatePipe");
  const UniqueHandle read_end(pipe_read);
  UniqueHandle write_end(pipe_write);
  if (!SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return fail("SetHandleInformation");
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                             OPEN_EXISTING, 0, nullptr));
  if (!null_device) return fail("CreateFileW");

  HANDLE inherited[] = {null_device.get(), write_end.get()};
  const InheritedHandleList handle_list(inherited);
  if (handle_list.get() == nullptr) return fail("UpdateProcThreadAttribute");

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = handle_list.get();

  // Closing the job's last handle ends what is left in it, on every path out.
  const UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return fail("SetInformationJobObject");
  }

  // Started suspended, so it is in the job before it can start another.
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(application.c_str()),
                      reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &created)) {
    return fail("CreateProcessW");
  }
  const UniqueHandle process(created.hProcess);
  const UniqueHandle thread(created.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    result = fail("AssignProcessToJobObject");
    TerminateProcess(process.get(), kTimedOutExitCode);
    return result;
  }
  // The pipe ends when the tool's copy of the write end closes, so the
  // parent's copy must go first.
  write_end.reset();
  PipeReader reader(read_end.get());
  if (!reader.started()) {
    result = fail("CreateThread");
    TerminateJobObject(job.get(), kTimedOutExitCode);
    return result;
  }
  ResumeThread(thread.get());

  result.started = true;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_seconds * 1000);
  const bool ended = reader.wait(remaining(deadline)) &&
                     WaitForSingleObject(process.get(), remaining(deadline)) == WAIT_OBJECT_0;
  if (!ended) {
    // Every holder of the pipe's write end is in the job, so once they are
    // ended the read ends too.
    TerminateJobObject(job.get(), kTimedOutExitCode);
    reader.wait(INFINITE);
    WaitForSingleObject(process.get(), INFINITE);
    result.timed_out = true;
    result.exit_code = kTimedOutExitCode;
    result.output = std::move(reader.output());
    return result;
  }
  result.output = std::move(reader.output());
  DWORD exit_code = 0;
  if (GetExitCodeProcess(process.get(), &exit_code)) result.exit_code = static_cast<int>(exit_code);
  return result;
}

}  // namespace platform::win32
