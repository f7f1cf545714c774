#include "platform/win32/win32_processes.h"

#include <windows.h>
// After windows.h, whose types they use:
#include <sddl.h>
#include <tlhelp32.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_wmi.h"

namespace platform::win32 {
namespace {

constexpr char16_t kQueryStart[] =
    u"SELECT ProcessId, CommandLine, ExecutablePath FROM Win32_Process WHERE Name = ";

std::int64_t filetime_count(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

Status read_instance(IWbemClassObject& row, std::vector<ProcessInstance>& instances) {
  Variant process_id;
  if (Status got = read_wmi_property(row, L"ProcessId", process_id); !got.is_ok()) return got;
  const std::optional<std::uint32_t> id = process_id.unsigned32();
  if (!id) {
    return Status::failure("IWbemClassObject::Get(ProcessId): unexpected VARIANT type " +
                           std::to_string(process_id.type()));
  }
  Variant command_line;
  if (Status got = read_wmi_property(row, L"CommandLine", command_line, MissingProperty::kIsEmpty);
      !got.is_ok()) {
    return got;
  }
  Variant executable_path;
  if (Status got =
          read_wmi_property(row, L"ExecutablePath", executable_path, MissingProperty::kIsEmpty);
      !got.is_ok()) {
    return got;
  }
  instances.push_back({*id, command_line.text(), executable_path.text()});
  return Status::ok();
}

// The account name of the process's token user, by the SID's text in
// `names` so that one listing looks each account up once; empty when the
// token or the account cannot be read.
std::string token_user_name(HANDLE process, std::map<std::u16string, std::string>& names) {
  HANDLE token_handle = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token_handle)) return {};
  const UniqueHandle token(token_handle);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &sid_text)) return {};
  const LocalPtr<wchar_t> owned_text(sid_text);
  const std::u16string key(reinterpret_cast<const char16_t*>(sid_text));
  if (const auto known = names.find(key); known != names.end()) return known->second;
  wchar_t name[512];
  wchar_t domain[512];
  DWORD name_length = std::size(name);
  DWORD domain_length = std::size(domain);
  SID_NAME_USE use{};
  std::string user;
  if (::LookupAccountSidW(nullptr, sid, name, &name_length, domain, &domain_length, &use)) {
    user = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), name_length));
  }
  names.emplace(key, user);
  return user;
}

std::optional<std::string> image_path(HANDLE process) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD length = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
      return utf16_to_utf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), length));
    }
    // Paths reach 32767 units; a smaller buffer is refused with 122.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return std::nullopt;
    path.resize(32768);
  }
}

}  // namespace

Status Win32Processes::list_processes(std::vector<ProcessEntry>& processes) {
  processes.clear();
  const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return last_error_failure("CreateToolhelp32Snapshot");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!::Process32FirstW(snapshot.get(), &entry)) return last_error_failure("Process32FirstW");
  std::map<std::u16string, std::string> names;
  do {
    ProcessEntry process;
    process.process_id = entry.th32ProcessID;
    process.image_name = utf16_to_utf8(reinterpret_cast<const char16_t*>(entry.szExeFile));
    DWORD session = 0;
    if (::ProcessIdToSessionId(entry.th32ProcessID, &session)) process.session_id = session;
    const UniqueHandle handle(
        ::OpenProcess(Processes::kQueryLimitedInformation, FALSE, entry.th32ProcessID));
    if (handle) {
      process.user_name = token_user_name(handle.get(), names);
      process.executable_path = image_path(handle.get());
    }
    processes.push_back(std::move(process));
  } while (::Process32NextW(snapshot.get(), &entry));
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
    processes.clear();
    return win32_failure("Process32NextW", error);
  }
  return Status::ok();
}

bool Win32Processes::terminate_process(std::uint32_t process_id) {
  const UniqueHandle process(
      ::OpenProcess(Processes::kTerminate, FALSE, static_cast<DWORD>(process_id)));
  return process && ::TerminateProcess(process.get(), 1);
}

std::optional<ProcessTimes> Win32Processes::read_process_times(std::uint32_t process_id) {
  const UniqueHandle process(
      ::OpenProcess(Processes::kQueryLimitedInformation, FALSE, static_cast<DWORD>(process_id)));
  if (!process) return std::nullopt;
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) return std::nullopt;
  return ProcessTimes{filetime_count(kernel), filetime_count(user)};
}

Status Win32Processes::query_processes_named(std::string_view name,
                                             std::vector<ProcessInstance>& instances) {
  instances.clear();
  const std::u16string wide_name = utf8_to_utf16(name);
  if (wide_name.find(u'\0') != std::u16string::npos) return Status::ok();
  const std::u16string query = kQueryStart + wql_string_literal(wide_name);
  return run_wmi_query(
      query, [&instances](IWbemClassObject& row) { return read_instance(row, instances); });
}

}  // namespace platform::win32
