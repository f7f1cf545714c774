// Test tool: trust_test_ca add|remove CERTIFICATE
//
// Adds a certificate authority (PEM or DER) to the local machine's ROOT store,
// or takes it out again, so that HTTPS tests reach a server whose certificate
// it signed. A process caches the trust it has read, so this runs in a process
// of its own before the programs under test start. Exit 0 when done; 1 with a
// line on standard error when not; 2 for wrong words.
// windows.h first: wincrypt.h builds on its types.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"

namespace {

using platform::win32::UniqueHandle;
using platform::win32::UniqueResource;
using platform::win32::win32_error_text;

struct StoreTraits {
  using Value = HCERTSTORE;
  static Value empty() { return nullptr; }
  static bool is_valid(Value store) { return store != nullptr; }
  static void close(Value store) { ::CertCloseStore(store, 0); }
};
using Store = UniqueResource<StoreTraits>;
struct CertificateTraits {
  using Value = PCCERT_CONTEXT;
  static Value empty() { return nullptr; }
  static bool is_valid(Value certificate) { return certificate != nullptr; }
  static void close(Value certificate) { ::CertFreeCertificateContext(certificate); }
};
using Certificate = UniqueResource<CertificateTraits>;

int fail(const std::string& text) {
  std::fprintf(stderr, "trust_test_ca: %s\n", text.c_str());
  return 1;
}

bool read_file(const wchar_t* path, std::string& contents) {
  const UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    contents.append(buffer, got);
  }
  return true;
}

// The certificate's DER bytes, from PEM text or DER as it is.
bool to_der(const std::string& contents, std::vector<BYTE>& der) {
  if (contents.find("-----BEGIN") == std::string::npos) {
    der.assign(contents.begin(), contents.end());
    return !der.empty();
  }
  DWORD size = 0;
  if (!CryptStringToBinaryA(contents.data(), static_cast<DWORD>(contents.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  der.resize(size);
  return CryptStringToBinaryA(contents.data(), static_cast<DWORD>(contents.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wstring(argv[1]) != L"add" && std::wstring(argv[1]) != L"remove")) {
    std::fprintf(stderr, "usage: trust_test_ca add|remove CERTIFICATE\n");
    return 2;
  }
  const bool add = std::wstring(argv[1]) == L"add";
  const std::string path = platform::utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[2]));
  std::string contents;
  if (!read_file(argv[2], contents)) {
    return fail(win32_error_text("CreateFileW", GetLastError()) + ": " + path);
  }
  std::vector<BYTE> der;
  if (!to_der(contents, der)) return fail("no certificate in " + path);

  const Store store(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                  CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
  if (!store) return fail(win32_error_text("CertOpenStore", GetLastError()));
  if (add) {
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      return fail(win32_error_text("CertAddEncodedCertificateToStore", GetLastError()));
    }
    return 0;
  }
  const Certificate wanted(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
  if (!wanted) return fail(win32_error_text("CertCreateCertificateContext", GetLastError()));
  PCCERT_CONTEXT found = CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0,
                                                    CERT_FIND_EXISTING, wanted.get(), nullptr);
  if (found == nullptr) return 0;  // not there: nothing to take out
  // CertDeleteCertificateFromStore frees the context it is given, on failure too.
  if (!CertDeleteCertificateFromStore(found)) {
    return fail(win32_error_text("CertDeleteCertificateFromStore", GetLastError()));
  }
  return 0;
}
