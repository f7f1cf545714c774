#include "platform/win32/win32_folder_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <utility>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string converted = utf8_to_utf16(text);
  return std::wstring(reinterpret_cast<const wchar_t*>(converted.data()), converted.size());
}

// The named object itself, a link included, for reading (and with
// WRITE_DAC, changing) its security; a folder opens too.
UniqueHandle open_object(const std::wstring& path, DWORD access) {
  return UniqueHandle(CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Creates the missing folders above `path`, each with the security it
// inherits.
Status create_parents(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash == 0) return Status::ok();
  const std::wstring parent = path.substr(0, slash);
  if (parent.size() <= 2 || parent.back() == L':') return Status::ok();  // "C:" or "\\"
  if (GetFileAttributesW(parent.c_str()) != INVALID_FILE_ATTRIBUTES) return Status::ok();
  if (Status above = create_parents(parent); !above.is_ok()) return above;
  if (!CreateDirectoryW(parent.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return win32_failure("CreateDirectoryW", GetLastError());
  }
  return Status::ok();
}

// A descriptor built from SDDL text (the data folder's by default).
Status wanted_descriptor(LocalPtr<void>* descriptor, std::string_view sddl = kDataFolderSddl) {
  PSECURITY_DESCRIPTOR built = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1,
                                                            &built, nullptr)) {
    return win32_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
  }
  descriptor->reset(built);
  return Status::ok();
}

// The DACL of the open folder in SDDL.
Status dacl_text(HANDLE folder, std::string* text) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD read = GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, &dacl, nullptr, &raw);
  if (read != ERROR_SUCCESS) return win32_failure("GetSecurityInfo", read);
  const LocalPtr<void> descriptor(raw);
  wchar_t* sddl = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
    return win32_failure("ConvertSecurityDescriptorToStringSecurityDescriptorW", GetLastError());
  }
  const LocalPtr<wchar_t> owned(sddl);
  *text = utf16_to_utf8(reinterpret_cast<const char16_t*>(sddl));
  return Status::ok();
}

// The DACL of a descriptor, which must hold one.
Status dacl_of(void* descriptor, PACL* dacl) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorDacl(descriptor, &present, dacl, &defaulted) || !present) {
    return win32_failure("GetSecurityDescriptorDacl", GetLastError());
  }
  return Status::ok();
}

// A well-known SID, in storage of its own.
struct WellKnownSid {
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  Status make(WELL_KNOWN_SID_TYPE kind) {
    DWORD size = sizeof(bytes);
    if (!CreateWellKnownSid(kind, nullptr, bytes, &size)) {
      return win32_failure("CreateWellKnownSid", GetLastError());
    }
    return Status::ok();
  }
};

// Writes `content` whole to the open file.
Status write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data(), want, &written, nullptr)) {
      return win32_failure("WriteFile", GetLastError());
    }
    if (written == 0) return win32_failure("WriteFile", ERROR_WRITE_FAULT);
    content.remove_prefix(written);
  }
  return Status::ok();
}

// Whether `owner` is SYSTEM's, the Administrators' or, when `or_self`, the
// user of this process's token (SYSTEM itself for the agent).
Status owner_sid_trusted(PSID owner, bool or_self, bool* trusted) {
  *trusted = false;
  if (owner == nullptr) return Status::ok();  // no owner: not one of the trusted
  for (const WELL_KNOWN_SID_TYPE kind : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    if (!CreateWellKnownSid(kind, nullptr, sid, &size)) {
      return win32_failure("CreateWellKnownSid", GetLastError());
    }
    if (EqualSid(owner, sid)) {
      *trusted = true;
      return Status::ok();
    }
  }
  if (!or_self) return Status::ok();
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return win32_failure("OpenProcessToken", GetLastError());
  }
  const UniqueHandle token(raw_token);
  alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size)) {
    return win32_failure("GetTokenInformation", GetLastError());
  }
  *trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
  return Status::ok();
}

// owner_sid_trusted() for the owner of the object open at `handle`.
Status handle_owner_trusted(HANDLE handle, bool or_self, bool* trusted) {
  *trusted = false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD read = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &raw);
  if (read != ERROR_SUCCESS) return win32_failure("GetSecurityInfo", read);
  const LocalPtr<void> descriptor(raw);
  return owner_sid_trusted(owner, or_self, trusted);
}

}  // namespace

Status Win32FolderSecurity::protect_data_folder(const std::string& folder,
                                                FolderProtection* outcome) {
  const std::wstring path = wide(folder);
  LocalPtr<void> descriptor;
  if (Status built = wanted_descriptor(&descriptor); !built.is_ok()) return built;

  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (!is_missing(error)) return win32_failure("GetFileAttributesW", error);
    if (Status parents = create_parents(path); !parents.is_ok()) return parents;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    if (CreateDirectoryW(path.c_str(), &attributes)) {
      *outcome = FolderProtection::kCreated;
      return Status::ok();
    }
    // Made by someone else meanwhile: checked as any existing folder.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return win32_failure("CreateDirectoryW", GetLastError());
  }

  const UniqueHandle handle = open_object(path, READ_CONTROL | WRITE_DAC);
  if (!handle) return win32_failure("CreateFileW", GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    return win32_failure("GetFileInformationByHandle", GetLastError());
  }
  // A file, or a link whose target would receive the DACL, is not the folder.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return win32_failure("GetFileInformationByHandle", ERROR_DIRECTORY);
  }
  std::string actual;
  if (Status read = dacl_text(handle.get(), &actual); !read.is_ok()) return read;
  if (same_protected_dacl(actual, kDataFolderSddl)) {
    *outcome = FolderProtection::kAlreadyRight;
    return Status::ok();
  }
  PACL dacl = nullptr;
  if (Status got = dacl_of(descriptor.get(), &dacl); !got.is_ok()) return got;
  const DWORD set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
  if (set != ERROR_SUCCESS) return win32_failure("SetSecurityInfo", set);
  *outcome = FolderProtection::kReapplied;
  return Status::ok();
}

Status Win32FolderSecurity::exposure_of(void* descriptor, std::optional<std::string>* reason) {
  *reason = std::nullopt;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
    return win32_failure("GetSecurityDescriptorOwner", GetLastError());
  }
  std::string owner_text = "(nenhum)";
  if (owner != nullptr) {
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(owner, &sid)) {
      return win32_failure("ConvertSidToStringSidW", GetLastError());
    }
    const LocalPtr<wchar_t> owned(sid);
    owner_text = utf16_to_utf8(reinterpret_cast<const char16_t*>(sid));
  }
  wchar_t* sddl = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
    return win32_failure("ConvertSecurityDescriptorToStringSecurityDescriptorW", GetLastError());
  }
  const LocalPtr<wchar_t> owned(sddl);
  std::string dacl = utf16_to_utf8(reinterpret_cast<const char16_t*>(sddl));
  // A descriptor without a DACL converts to no "D:" part at all.
  BOOL present = FALSE;
  PACL acl = nullptr;
  if (GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) &&
      (!present || acl == nullptr)) {
    dacl = "D:NO_ACCESS_CONTROL";
  }
  *reason = agent_file_exposure(owner_text, dacl);
  return Status::ok();
}

Status Win32FolderSecurity::restrict_agent_file(const std::string& path, FileRestriction* result) {
  *result = {};
  const std::wstring name = wide(path);
  std::optional<std::string> reason;
  bool owner_trusted = false;
  {
    const UniqueHandle handle = open_object(name, READ_CONTROL);
    if (!handle) return win32_failure("CreateFileW", GetLastError());
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD read = GetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &raw);
    if (read != ERROR_SUCCESS) return win32_failure("GetSecurityInfo", read);
    const LocalPtr<void> descriptor(raw);
    if (Status checked = exposure_of(descriptor.get(), &reason); !checked.is_ok()) return checked;
    if (!reason) return Status::ok();
    if (Status checked = owner_is_trusted(path, &owner_trusted); !checked.is_ok()) return checked;
  }
  LocalPtr<void> wanted;
  if (Status built = wanted_descriptor(&wanted, kAgentFileSddl); !built.is_ok()) return built;
  PACL dacl = nullptr;
  if (Status got = dacl_of(wanted.get(), &dacl); !got.is_ok()) return got;
  WellKnownSid administrators;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  if (!owner_trusted) {
    if (Status made = administrators.make(WinBuiltinAdministratorsSid); !made.is_ok()) return made;
    what |= OWNER_SECURITY_INFORMATION;
  }
  const UniqueHandle handle =
      open_object(name, READ_CONTROL | WRITE_DAC | (owner_trusted ? 0 : WRITE_OWNER));
  if (!handle) return win32_failure("CreateFileW", GetLastError());
  const DWORD set =
      SetSecurityInfo(handle.get(), SE_FILE_OBJECT, what,
                      owner_trusted ? nullptr : administrators.bytes, nullptr, dacl, nullptr);
  if (set != ERROR_SUCCESS) return win32_failure("SetSecurityInfo", set);
  *result = {.mended = true, .reason = std::move(*reason)};
  return Status::ok();
}

Status Win32FolderSecurity::write_users_readable_file(const std::string& path,
                                                      std::string_view content) {
  const std::wstring target = wide(path);
  const std::wstring temporary = target + L".tmp";
  // A temporary file left by an earlier attempt would keep its own DACL
  // under CREATE_ALWAYS, so it is made anew.
  if (!DeleteFileW(temporary.c_str()) && !is_missing(GetLastError())) {
    return win32_failure("DeleteFileW", GetLastError());
  }
  LocalPtr<void> descriptor;
  if (Status built = wanted_descriptor(&descriptor, kUsersReadableFileSddl); !built.is_ok()) {
    return built;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  Status written = [&] {
    const UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return win32_failure("CreateFileW", GetLastError());
    if (Status all = write_all(file.get(), content); !all.is_ok()) return all;
    if (!FlushFileBuffers(file.get())) return win32_failure("FlushFileBuffers", GetLastError());
    return Status::ok();
  }();
  if (written.is_ok() && !MoveFileExW(temporary.c_str(), target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = win32_failure("MoveFileExW", GetLastError());
  }
  if (!written.is_ok()) DeleteFileW(temporary.c_str());
  return written;
}

Status Win32FolderSecurity::owner_is_trusted(const std::string& path, bool* trusted) {
  *trusted = false;
  if (owner_check_) {
    Status checked = owner_check_(path, trusted);
    if (!checked.is_ok()) *trusted = false;
    return checked;
  }
  return owner_sid_is_trusted(path, trusted);
}

Status Win32FolderSecurity::owner_sid_is_trusted(const std::string& path, bool* trusted) {
  *trusted = false;
  const UniqueHandle handle = open_object(wide(path), READ_CONTROL);
  if (!handle) return win32_failure("CreateFileW", GetLastError());
  return handle_owner_trusted(handle.get(), false, trusted);
}

Status Win32FolderSecurity::check_data_folder(const std::string& folder, FolderTrust* trust) {
  *trust = FolderTrust::kMissing;
  const std::wstring path = wide(folder);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return is_missing(error) ? Status::ok() : win32_failure("GetFileAttributesW", error);
  }
  const auto is_link = [](DWORD bits) { return (bits & FILE_ATTRIBUTE_REPARSE_POINT) != 0; };
  if (is_link(attributes)) {
    *trust = FolderTrust::kLink;
    return Status::ok();
  }
  // The owner is read on the object itself, which a link put there since
  // cannot redirect.
  const UniqueHandle handle = open_object(path, READ_CONTROL);
  if (!handle) return win32_failure("CreateFileW", GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    return win32_failure("GetFileInformationByHandle", GetLastError());
  }
  if (is_link(info.dwFileAttributes)) {
    *trust = FolderTrust::kLink;
    return Status::ok();
  }
  bool trusted = false;
  if (owner_check_) {
    if (Status checked = owner_check_(folder, &trusted); !checked.is_ok()) return checked;
  } else if (Status compared = handle_owner_trusted(handle.get(), true, &trusted);
             !compared.is_ok()) {
    return compared;
  }
  *trust = trusted ? FolderTrust::kTrusted : FolderTrust::kForeignOwner;
  return Status::ok();
}

Status Win32FolderSecurity::rename_folder(const std::string& from, const std::string& to,
                                          bool* taken) {
  *taken = false;
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) return Status::ok();
  const DWORD error = GetLastError();
  *taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  return win32_failure("MoveFileExW", error);
}

}  // namespace platform::win32
