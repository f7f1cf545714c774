// The Win32 folder security under Wine, on folders of its temporary folder.
// Wine keeps no DACL: it makes one from the Unix mode on every read, so a
// protected folder reads as different again and the DACL itself is not
// asserted here; the simulated PC covers what Windows keeps. Wine also
// reports every owner as the Unix user's SID, hence the injected check. The
// agent file's check is run on descriptors built in memory from SDDL, which
// Wine converts as Windows does.
#include "platform/win32/win32_folder_security.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/utf16.h"

namespace platform::win32 {
namespace {

std::string utf8(const std::filesystem::path& path) { return utf16_to_utf8(path.u16string()); }

// A fresh folder path under the temporary folder, not yet made; removed
// with all it holds at the end.
class TempPath {
 public:
  TempPath() {
    static std::atomic<int> next{0};
    path_ = std::filesystem::temp_directory_path() /
            ("parental-security-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(next++));
  }
  ~TempPath() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(Win32FolderSecurity, MissingFolderIsCreatedWithItsParentsAndAnExistingOneIsCheckedAgain) {
  TempPath temp;
  const std::filesystem::path folder = temp.path() / "ProgramData" / "Parental";
  Win32FolderSecurity security;
  auto outcome = FolderProtection::kAlreadyRight;
  const Status created = security.protect_data_folder(utf8(folder), &outcome);
  ASSERT_TRUE(created.is_ok()) << created.message();
  EXPECT_EQ(outcome, FolderProtection::kCreated);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  const Status again = security.protect_data_folder(utf8(folder), &outcome);
  ASSERT_TRUE(again.is_ok()) << again.message();
  EXPECT_NE(outcome, FolderProtection::kCreated);
}

TEST(Win32FolderSecurity, FileInThePlaceOfTheFolderIsRefusedWithTheSystemsText) {
  TempPath temp;
  std::filesystem::create_directories(temp.path());
  const std::filesystem::path file = temp.path() / "Parental";
  std::ofstream(file) << "x";
  auto outcome = FolderProtection::kAlreadyRight;
  const Status refused = Win32FolderSecurity().protect_data_folder(utf8(file), &outcome);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.message().rfind("GetFileInformationByHandle: ", 0), 0u) << refused.message();
  EXPECT_TRUE(refused.message().ends_with(" (267)")) << refused.message();
}

TEST(Win32FolderSecurity, OwnerQueryReadsAFileAndFailsCleanlyForAMissingOne) {
  TempPath temp;
  std::filesystem::create_directories(temp.path());
  const std::filesystem::path file = temp.path() / "parental_control.db";
  std::ofstream(file) << "x";
  bool trusted = true;
  const Status read = Win32FolderSecurity().owner_is_trusted(utf8(file), &trusted);
  EXPECT_TRUE(read.is_ok()) << read.message();

  trusted = true;
  const Status missing =
      Win32FolderSecurity().owner_is_trusted(utf8(temp.path() / "missing.db"), &trusted);
  ASSERT_FALSE(missing.is_ok());
  EXPECT_EQ(missing.message().rfind("CreateFileW: ", 0), 0u) << missing.message();
  EXPECT_TRUE(missing.message().ends_with(" (2)")) << missing.message();
  EXPECT_FALSE(trusted);
}

TEST(Win32FolderSecurity, InjectedOwnerCheckDecidesAndItsFailureIsNeverTrust) {
  std::vector<std::string> asked;
  Status answer = Status::ok();
  bool verdict = true;
  Win32FolderSecurity security([&](const std::string& path, bool* trusted) {
    asked.push_back(path);
    *trusted = verdict;
    return answer;
  });
  bool trusted = false;
  EXPECT_TRUE(security.owner_is_trusted("C:\\x.db", &trusted).is_ok());
  EXPECT_TRUE(trusted);
  verdict = false;
  EXPECT_TRUE(security.owner_is_trusted("C:\\y.db", &trusted).is_ok());
  EXPECT_FALSE(trusted);
  verdict = true;
  answer = Status::failure("GetSecurityInfo: Access is denied. (5)");
  EXPECT_EQ(security.owner_is_trusted("C:\\z.db", &trusted).message(),
            "GetSecurityInfo: Access is denied. (5)");
  EXPECT_FALSE(trusted);
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\x.db", "C:\\y.db", "C:\\z.db"}));
}

// A security descriptor built from SDDL, freed with LocalFree.
struct Descriptor {
  explicit Descriptor(const wchar_t* sddl) {
    ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw,
                                                              nullptr) != FALSE;
  }
  ~Descriptor() { LocalFree(raw); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  PSECURITY_DESCRIPTOR raw = nullptr;
  bool ok = false;
};

std::string dacl_text(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "";
  }
  const std::string out = utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return out;
}

// The DACLs the agent writes, as Windows' own SDDL parser reads them and
// writes them back: each is protected and grants what its text says.
TEST(Win32FolderSecurity, TheAgentsDaclsReadBackAsTheyAreWritten) {
  for (const std::string_view sddl : {kDataFolderSddl, kAgentFileSddl, kUsersReadableFileSddl}) {
    const std::u16string wide = utf8_to_utf16(sddl);
    const Descriptor descriptor(reinterpret_cast<const wchar_t*>(wide.c_str()));
    ASSERT_TRUE(descriptor.ok) << sddl;
    const std::string back = dacl_text(descriptor.raw);
    EXPECT_TRUE(same_protected_dacl(back, sddl)) << sddl << " read back as " << back;
  }
}

// A descriptor without a DACL stands for a NULL one ("D:NO_ACCESS_CONTROL"),
// which Wine's SDDL parser builds as an empty DACL instead.
TEST(Win32FolderSecurity, AgentFileCheckReadsTheOwnerAndDaclOfADescriptor) {
  struct Case {
    const wchar_t* sddl;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {L"O:SYD:PAI(A;;FA;;;SY)(A;;FA;;;BA)", std::nullopt},
      {L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", std::nullopt},
      {L"O:SYD:P", std::nullopt},
      {L"O:SYD:(D;;FA;;;BU)(A;;FA;;;SY)", std::nullopt},
      {L"O:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)",
       "uma entrada dá acesso a S-1-5-32-545"},
      {L"O:SYD:P(A;;FA;;;SY)(A;;FR;;;S-1-5-21-1-2-3-1001)",
       "uma entrada dá acesso a S-1-5-21-1-2-3-1001"},
      {L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", "o dono é S-1-5-21-1-2-3-1001"},
      {L"D:P(A;;FA;;;SY)", "o dono é (nenhum)"},
      {L"O:SY", "não tem lista de acesso, que deixa qualquer conta abri-lo"},
  };
  for (const Case& c : cases) {
    const std::string name = utf16_to_utf8(reinterpret_cast<const char16_t*>(c.sddl));
    const Descriptor descriptor(c.sddl);
    ASSERT_TRUE(descriptor.ok) << name;
    std::optional<std::string> reason = "not set";
    const Status checked = Win32FolderSecurity::exposure_of(descriptor.raw, &reason);
    ASSERT_TRUE(checked.is_ok()) << name << ": " << checked.message();
    EXPECT_EQ(reason, c.reason) << name;
  }
}

std::string content_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Win32FolderSecurity, UsersFileIsReplacedWholeAndAHeldReaderKeepsTheOldOne) {
  TempPath temp;
  std::filesystem::create_directories(temp.path());
  const std::filesystem::path file = temp.path() / "monitored_accounts.txt";
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  Win32FolderSecurity security;
  for (const std::string content : {"ana\n", "ana\nrui\n", ""}) {
    const Status written = security.write_users_readable_file(utf8(file), content);
    ASSERT_TRUE(written.is_ok()) << written.message();
    EXPECT_EQ(content_of(file), content);
    EXPECT_FALSE(std::filesystem::exists(temporary));
  }
  std::ofstream(temporary) << "left by a failed run";
  ASSERT_TRUE(security.write_users_readable_file(utf8(file), "ana\n").is_ok());
  EXPECT_EQ(content_of(file), "ana\n");

  // A reader as a tray opens it: sharing reads only.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const Status refused = security.write_users_readable_file(utf8(file), "rui\n");
  CloseHandle(reader);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.message().rfind("MoveFileExW: ", 0), 0u) << refused.message();
  EXPECT_EQ(content_of(file), "ana\n");
  EXPECT_FALSE(std::filesystem::exists(temporary));
  ASSERT_TRUE(security.write_users_readable_file(utf8(file), "rui\n").is_ok());
  EXPECT_EQ(content_of(file), "rui\n");

  const Status missing =
      security.write_users_readable_file(utf8(temp.path() / "missing" / "x.txt"), "ana\n");
  EXPECT_EQ(missing.message().rfind("CreateFileW: ", 0), 0u) << missing.message();
}

// What Wine can show of the data folder's check: its own folders read as
// trusted (they are the Unix user's, and so the token's), an injected
// verdict makes one another's, and a rename never replaces.
TEST(Win32FolderSecurity, DataFolderCheckAndRenameOnFoldersOfItsOwn) {
  TempPath temp;
  const std::filesystem::path folder = temp.path() / "Parental";
  auto trust = FolderTrust::kTrusted;
  ASSERT_TRUE(Win32FolderSecurity().check_data_folder(utf8(folder), &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kMissing);

  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a.db") << "a";
  const Status own = Win32FolderSecurity().check_data_folder(utf8(folder), &trust);
  ASSERT_TRUE(own.is_ok()) << own.message();
  EXPECT_EQ(trust, FolderTrust::kTrusted);
  Win32FolderSecurity hers([](const std::string&, bool* trusted) {
    *trusted = false;
    return Status::ok();
  });
  ASSERT_TRUE(hers.check_data_folder(utf8(folder), &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kForeignOwner);

  const std::filesystem::path other = temp.path() / "other";
  std::filesystem::create_directories(other);
  bool taken = false;
  const Status refused = hers.rename_folder(utf8(folder), utf8(other), &taken);
  EXPECT_FALSE(refused.is_ok());
  EXPECT_TRUE(taken) << refused.message();
  EXPECT_TRUE(std::filesystem::exists(folder / "a.db"));

  const LocalTime now{.year = 2027, .month = 1, .day = 3, .hour = 9, .minute = 7, .second = 5};
  DataFolderReport report;
  std::filesystem::create_directories(utf8(folder) + ".untrusted-20270103-090705");
  EXPECT_EQ(secure_data_folder(hers, utf8(folder), now, &report).message(),
            "the folder is not the agent's own after it was protected");
  EXPECT_EQ(report.set_aside, utf8(folder) + ".untrusted-20270103-090705-2");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(report.set_aside) / "a.db"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(folder / "a.db"));
}

// A symbolic link to a folder, where the system makes one (Wine 8 does not):
// read as a link, and renamed aside as the link it is, its target whole.
TEST(Win32FolderSecurity, LinkedDataFolderIsRenamedAsTheLinkItIs) {
  TempPath temp;
  const std::filesystem::path folder = temp.path() / "Parental";
  const std::filesystem::path target = temp.path() / "hers";
  std::filesystem::create_directories(target);
  std::ofstream(target / "dela.txt") << "dela";
  if (!CreateSymbolicLinkW(
          folder.c_str(), target.c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "CreateSymbolicLinkW failed with " << GetLastError();
  }
  // Wine 8's CreateSymbolicLinkW is a stub that answers TRUE and makes none.
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "CreateSymbolicLinkW made no link";
  }
  Win32FolderSecurity security;
  auto trust = FolderTrust::kMissing;
  const Status checked = security.check_data_folder(utf8(folder), &trust);
  ASSERT_TRUE(checked.is_ok()) << checked.message();
  EXPECT_EQ(trust, FolderTrust::kLink);

  const LocalTime now{.year = 2027, .month = 1, .day = 3, .hour = 9, .minute = 7, .second = 5};
  DataFolderReport report;
  const Status secured = secure_data_folder(security, utf8(folder), now, &report);
  ASSERT_TRUE(secured.is_ok()) << secured.message();
  ASSERT_TRUE(security.check_data_folder(report.set_aside, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kLink);
  EXPECT_TRUE(std::filesystem::exists(target / "dela.txt"));
  ASSERT_TRUE(security.check_data_folder(utf8(folder), &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kTrusted);
  std::ofstream(folder / "x.db") << "ours";
  EXPECT_FALSE(std::filesystem::exists(target / "x.db"));
}

}  // namespace
}  // namespace platform::win32
