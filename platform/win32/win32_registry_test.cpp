// The registry under a test key of HKEY_LOCAL_MACHINE, read back with
// RegGetValueW in the 64-bit view, and the hosts file on a file of its own.
#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_hosts_file.h"
#include "platform/win32/win32_temp_folder.h"

namespace platform::win32 {
namespace {

constexpr const char* kTestKey = "SOFTWARE\\ParentalTest\\Policies\\Browser";

class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { remove_test_key(); }
  void TearDown() override { remove_test_key(); }
  static void remove_test_key() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ParentalTest"); }

  static std::optional<std::u16string> read_string(const char* name) {
    const std::u16string key = utf8_to_utf16(kTestKey);
    const std::u16string value = utf8_to_utf16(name);
    wchar_t data[256];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.c_str()),
                     reinterpret_cast<const wchar_t*>(value.c_str()),
                     RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY, &type, data,
                     &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    last_size = size;
    return std::u16string(reinterpret_cast<const char16_t*>(data));
  }

  static std::optional<DWORD> read_dword(const char* name) {
    const std::u16string key = utf8_to_utf16(kTestKey);
    const std::u16string value = utf8_to_utf16(name);
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.c_str()),
                     reinterpret_cast<const wchar_t*>(value.c_str()),
                     RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &data,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return data;
  }

  static inline DWORD last_size = 0;
  Win32Registry registry_;
};

TEST_F(Win32RegistryTest, CreatesTheKeyAndWritesBothTypes) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_TRUE(registry_.create_key(kTestKey, &key).is_ok());
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->set_string("DnsOverHttpsMode", "off").is_ok());
  EXPECT_TRUE(key->set_string("Texto", "ação").is_ok());
  EXPECT_TRUE(key->set_dword("QuicAllowed", 0).is_ok());
  EXPECT_TRUE(key->set_dword("Locked", 0xFFFFFFFFu).is_ok());
  key.reset();

  EXPECT_EQ(read_string("DnsOverHttpsMode"), u"off");
  EXPECT_EQ(last_size, 4 * sizeof(char16_t)) << "stored with its terminating null";
  EXPECT_EQ(read_string("Texto"), u"a\u00e7\u00e3o");
  EXPECT_EQ(read_dword("QuicAllowed"), 0u);
  EXPECT_EQ(read_dword("Locked"), 0xFFFFFFFFu);
}

TEST_F(Win32RegistryTest, AnExistingKeyIsOpenedAndItsValuesReplaced) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_TRUE(registry_.create_key(kTestKey, &key).is_ok());
  ASSERT_TRUE(key->set_string("DnsOverHttpsMode", "secure").is_ok());
  ASSERT_TRUE(registry_.create_key(kTestKey, &key).is_ok());
  ASSERT_TRUE(key->set_string("DnsOverHttpsMode", "off").is_ok());
  EXPECT_EQ(read_string("DnsOverHttpsMode"), u"off");
}

// What the uninstall reads back and deletes: both types, a value or key
// that is missing, a value of another type, and a key deleted only once
// empty.
TEST_F(Win32RegistryTest, ValuesReadBackAndAreDeletedAndOnlyAnEmptyKeyIsDeleted) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_TRUE(registry_.create_key(kTestKey, &key).is_ok());
  ASSERT_TRUE(key->set_string("DnsOverHttpsMode", "a\xc3\xa7\xc3\xa3o").is_ok());
  ASSERT_TRUE(key->set_dword("Locked", 0xFFFFFFFFu).is_ok());
  const std::u16string path = utf8_to_utf16(kTestKey);
  const BYTE binary[] = {1, 2, 3};
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(path.c_str()),
                            L"Binary", REG_BINARY, binary, sizeof binary),
            ERROR_SUCCESS);

  std::optional<RegistryValue> value;
  ASSERT_TRUE(registry_.read_value(kTestKey, "dnsoverhttpsmode", &value).is_ok());
  EXPECT_EQ(value, RegistryValue(std::string("a\xc3\xa7\xc3\xa3o")));
  ASSERT_TRUE(registry_.read_value(kTestKey, "Locked", &value).is_ok());
  EXPECT_EQ(value, RegistryValue(std::uint32_t{0xFFFFFFFFu}));
  ASSERT_TRUE(registry_.read_value(kTestKey, "Missing", &value).is_ok());
  EXPECT_EQ(value, std::nullopt);
  ASSERT_TRUE(registry_.read_value("SOFTWARE\\ParentalTest\\None", "X", &value).is_ok());
  EXPECT_EQ(value, std::nullopt);
  EXPECT_FALSE(registry_.read_value(kTestKey, "Binary", &value).is_ok());

  bool exists = false;
  ASSERT_TRUE(registry_.key_exists(kTestKey, &exists).is_ok());
  EXPECT_TRUE(exists);
  ASSERT_TRUE(registry_.key_exists("SOFTWARE\\ParentalTest\\None", &exists).is_ok());
  EXPECT_FALSE(exists);

  bool deleted = true;
  ASSERT_TRUE(registry_.delete_key_if_empty("SOFTWARE\\ParentalTest\\Policies", &deleted).is_ok());
  EXPECT_FALSE(deleted) << "it has a subkey";
  for (const char* name : {"DnsOverHttpsMode", "Locked", "Binary", "Missing"}) {
    EXPECT_TRUE(registry_.delete_value(kTestKey, name).is_ok()) << name;
  }
  EXPECT_EQ(read_string("DnsOverHttpsMode"), std::nullopt);
  EXPECT_TRUE(registry_.delete_value("SOFTWARE\\ParentalTest\\None", "X").is_ok());
  ASSERT_TRUE(registry_.delete_key_if_empty(kTestKey, &deleted).is_ok());
  EXPECT_TRUE(deleted);
  ASSERT_TRUE(registry_.key_exists(kTestKey, &exists).is_ok());
  EXPECT_FALSE(exists);
  ASSERT_TRUE(registry_.delete_key_if_empty(kTestKey, &deleted).is_ok());
  EXPECT_FALSE(deleted) << "already gone";
}

TEST(Win32HostsFileTest, ReadsAndRewritesInPlaceByteForByte) {
  const testing::Win32TempFolder folder;
  Win32HostsFile hosts(folder.file("hosts"));
  std::optional<std::string> content = "stale";
  ASSERT_TRUE(hosts.read(&content).is_ok());
  EXPECT_EQ(content, std::nullopt) << "no file";
  EXPECT_FALSE(hosts.write("x").is_ok()) << "only an existing file is rewritten";

  const std::string original = "127.0.0.1 localhost\n# \xc3\xa7\r\n\xff";
  {
    const std::u16string path = utf8_to_utf16(folder.file("hosts"));
    const UniqueHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                        GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), original.data(), static_cast<DWORD>(original.size()),
                          &written, nullptr));
  }
  ASSERT_TRUE(hosts.read(&content).is_ok());
  EXPECT_EQ(content, original);
  ASSERT_TRUE(hosts.write("127.0.0.1 localhost\r\n\r\n").is_ok());
  ASSERT_TRUE(hosts.read(&content).is_ok());
  EXPECT_EQ(content, "127.0.0.1 localhost\r\n\r\n") << "shorter: truncated";
  ASSERT_TRUE(hosts.write("").is_ok());
  ASSERT_TRUE(hosts.read(&content).is_ok());
  EXPECT_EQ(content, "");
}

}  // namespace
}  // namespace platform::win32
