#include "platform/win32/win32_accounts.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <wrl/client.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"

namespace platform::win32 {
namespace {

using Microsoft::WRL::ComPtr;

constexpr LONG kWaitForever = -1;  // WBEM_INFINITE, which LONG cannot hold as an enum
constexpr wchar_t kNamespace[] = L"ROOT\\CIMV2";
constexpr wchar_t kQueryLanguage[] = L"WQL";
constexpr wchar_t kLocalAccountsQuery[] =
    L"SELECT Name, FullName FROM Win32_UserAccount WHERE LocalAccount = TRUE";

// A BSTR, as the WMI calls take their texts.
class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : text_(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// A VARIANT that a call fills, cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  VARIANT* out() { return &value_; }
  // The text it holds; nullopt when it holds none (VT_NULL, VT_EMPTY).
  std::optional<std::string> text() const {
    if (value_.vt != VT_BSTR || value_.bstrVal == nullptr) return std::nullopt;
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(value_.bstrVal),
                                             SysStringLen(value_.bstrVal)));
  }

 private:
  VARIANT value_;
};

std::mutex security_mutex;
bool security_set = false;

Status initialize_security() {
  const std::lock_guard lock(security_mutex);
  if (security_set) return Status::ok();
  const HRESULT result =
      CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(result) && result != RPC_E_TOO_LATE) {
    return Status::failure(hresult_error_text("CoInitializeSecurity", result));
  }
  security_set = true;
  return Status::ok();
}

Status read_accounts(IEnumWbemClassObject& rows, std::vector<UserAccount>& accounts) {
  for (;;) {
    ComPtr<IWbemClassObject> row;
    ULONG returned = 0;
    const HRESULT next = rows.Next(kWaitForever, 1, row.GetAddressOf(), &returned);
    if (FAILED(next))
      return Status::failure(hresult_error_text("IEnumWbemClassObject::Next", next));
    if (returned == 0) return Status::ok();
    Variant name;
    if (const HRESULT got = row->Get(L"Name", 0, name.out(), nullptr, nullptr); FAILED(got)) {
      return Status::failure(hresult_error_text("IWbemClassObject::Get(Name)", got));
    }
    Variant full_name;
    if (const HRESULT got = row->Get(L"FullName", 0, full_name.out(), nullptr, nullptr);
        FAILED(got)) {
      return Status::failure(hresult_error_text("IWbemClassObject::Get(FullName)", got));
    }
    accounts.push_back({name.text().value_or(std::string()), full_name.text()});
  }
}

}  // namespace

Status Win32Accounts::initialize_com() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result) && result != RPC_E_CHANGED_MODE) {
    return Status::failure(hresult_error_text("CoInitializeEx", result));
  }
  return initialize_security();
}

Status Win32Accounts::query_local_user_accounts(std::vector<UserAccount>& accounts) {
  accounts.clear();
  ComPtr<IWbemLocator> locator;
  HRESULT result =
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                       reinterpret_cast<void**>(locator.GetAddressOf()));
  if (FAILED(result)) {
    return Status::failure(hresult_error_text("CoCreateInstance(WbemLocator)", result));
  }
  ComPtr<IWbemServices> services;
  const Bstr name_space(kNamespace);
  result = locator->ConnectServer(name_space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                  services.GetAddressOf());
  if (FAILED(result))
    return Status::failure(hresult_error_text("IWbemLocator::ConnectServer", result));
  result =
      CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(result)) return Status::failure(hresult_error_text("CoSetProxyBlanket", result));
  ComPtr<IEnumWbemClassObject> rows;
  const Bstr language(kQueryLanguage);
  const Bstr query(kLocalAccountsQuery);
  result = services->ExecQuery(language.get(), query.get(),
                               WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                               rows.GetAddressOf());
  if (FAILED(result))
    return Status::failure(hresult_error_text("IWbemServices::ExecQuery", result));
  Status read = read_accounts(*rows.Get(), accounts);
  if (!read.is_ok()) accounts.clear();
  return read;
}

}  // namespace platform::win32
