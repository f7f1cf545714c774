#include "platform/win32/win32_account_rights.h"

#include <windows.h>

#include <ntsecapi.h>
#include <sddl.h>

#include <string>
#include <utility>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

// An LSA policy of LsaOpenPolicy, closed by LsaClose.
struct LsaHandleTraits {
  using Value = LSA_HANDLE;
  static Value empty() { return nullptr; }
  static bool is_valid(Value handle) { return handle != nullptr; }
  static void close(Value handle) { ::LsaClose(handle); }
};
using UniqueLsaHandle = UniqueResource<LsaHandleTraits>;

// STATUS_OBJECT_NAME_NOT_FOUND: the policy holds no right at all for the SID.
constexpr NTSTATUS kNoSuchAccount = static_cast<NTSTATUS>(0xC0000034L);

Status lsa_failure(const char* call, NTSTATUS status) {
  return win32_failure(call, ::LsaNtStatusToWinError(status));
}

class Win32RightsPolicy final : public RightsPolicy {
 public:
  explicit Win32RightsPolicy(UniqueLsaHandle policy) : policy_(std::move(policy)) {}

  Status remove_account_right(std::string_view sid_text, std::string_view right) override {
    return change(sid_text, right, false);
  }
  Status add_account_right(std::string_view sid_text, std::string_view right) override {
    return change(sid_text, right, true);
  }

 private:
  Status change(std::string_view sid_text, std::string_view right, bool add) {
    // Wine's ConvertStringSidToSidW may take an empty text for a SID.
    if (sid_text.empty()) return win32_failure("ConvertStringSidToSidW", ERROR_INVALID_SID);
    const std::u16string sid_wide = utf8_to_utf16(sid_text);
    PSID raw_sid = nullptr;
    if (!::ConvertStringSidToSidW(reinterpret_cast<const wchar_t*>(sid_wide.c_str()), &raw_sid)) {
      return last_error_failure("ConvertStringSidToSidW");
    }
    const LocalPtr<void> sid(raw_sid);
    std::u16string name = utf8_to_utf16(right);
    LSA_UNICODE_STRING rights;
    rights.Buffer = reinterpret_cast<PWSTR>(name.data());
    rights.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
    rights.MaximumLength = rights.Length;
    if (add) {
      const NTSTATUS status = ::LsaAddAccountRights(policy_.get(), sid.get(), &rights, 1);
      if (status != 0) return lsa_failure("LsaAddAccountRights", status);
      return Status::ok();
    }
    const NTSTATUS status = ::LsaRemoveAccountRights(policy_.get(), sid.get(), FALSE, &rights, 1);
    // A SID that holds no right at all holds this one no more than the rest.
    if (status != 0 && status != kNoSuchAccount) {
      return lsa_failure("LsaRemoveAccountRights", status);
    }
    return Status::ok();
  }

  UniqueLsaHandle policy_;
};

}  // namespace

Status Win32AccountRights::open_policy(std::unique_ptr<RightsPolicy>* policy) {
  policy->reset();
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE opened = nullptr;
  // Adding a right to a SID that holds none creates its account.
  const NTSTATUS status =
      ::LsaOpenPolicy(nullptr, &attributes, POLICY_LOOKUP_NAMES | POLICY_CREATE_ACCOUNT, &opened);
  if (status != 0) return lsa_failure("LsaOpenPolicy", status);
  *policy = std::make_unique<Win32RightsPolicy>(UniqueLsaHandle(opened));
  return Status::ok();
}

}  // namespace platform::win32
