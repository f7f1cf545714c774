// The file-system contract on real Windows files, and what Windows alone
// does: files held open the way SQLite holds a database, names beyond
// ASCII, and the system's own error texts.
#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/file_system_contract.h"
#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_temp_folder.h"

namespace platform::win32 {
namespace {

using testing::FileSystemContract;

std::filesystem::path native(const std::string& path) {
  const std::u16string text = utf8_to_utf16(path);
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

// Real files in a fresh temporary folder, set up and read through the C++
// library rather than the backend.
class Win32Files final : public testing::FilesUnderTest {
 public:
  Win32Files() : files_(folder_.path()) {}
  FileSystem& files() override { return files_; }
  void put_file(const std::string& path, const std::string& content) override {
    std::filesystem::create_directories(native(path).parent_path());
    std::ofstream(native(path), std::ios::binary | std::ios::trunc) << content;
  }
  std::optional<std::string> file_content(const std::string& path) override {
    std::ifstream in(native(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  testing::Win32TempFolder folder_;
  Win32FileSystem files_;
};

INSTANTIATE_TEST_SUITE_P(Backends, FileSystemContract,
                         ::testing::Values(testing::FileSystemBackend{
                             "Win32", [] { return std::make_unique<Win32Files>(); }}),
                         testing::FileSystemBackendName());

class Win32FileSystemTest : public ::testing::Test {
 protected:
  // The file opened as SQLite opens a database: read and write, shared for
  // reading and writing but not for deletion.
  UniqueHandle open_like_sqlite(const std::string& path) {
    const std::u16string name = utf8_to_utf16(path);
    return UniqueHandle(::CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()),
                                      GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  Win32Files pc;
  FileSystem& files = pc.files();
};

TEST_F(Win32FileSystemTest, FileHeldOpenByADatabaseCanBeReadButNotDeletedMovedOrRewritten) {
  const std::string db = pc.path("x.db");
  pc.put_file(db, "database");
  pc.put_file(pc.path("other.db"), "other");
  const UniqueHandle held = open_like_sqlite(db);
  ASSERT_TRUE(held);

  std::string content;
  EXPECT_TRUE(files.read_file(db, &content).is_ok());
  EXPECT_EQ(content, "database");
  FileIdentity identity;
  EXPECT_TRUE(files.get_identity(db, &identity).is_ok());

  const Status deleted = files.delete_file(db);
  EXPECT_FALSE(deleted.is_ok());
  EXPECT_TRUE(deleted.message().starts_with("DeleteFileW: ")) << deleted.message();
  EXPECT_TRUE(deleted.message().ends_with(" (32)")) << deleted.message();
  EXPECT_FALSE(files.move_replacing(db, pc.path("moved.db")).is_ok());
  EXPECT_FALSE(files.move_replacing(pc.path("other.db"), db).is_ok());
  EXPECT_FALSE(files.write_file(db, "overwritten").is_ok());
  EXPECT_EQ(pc.file_content(db), "database");

  // Reading and identity leave no handle that would refuse SQLite its next open.
  EXPECT_TRUE(open_like_sqlite(db));
}

TEST_F(Win32FileSystemTest, NamesBeyondAsciiAreConvertedAtTheEdgeBothWays) {
  const std::string folder = pc.path("pasta-ção");
  ASSERT_TRUE(files.create_directories(files.join(folder, "日本")).is_ok());
  const std::string path = files.join(folder, "código-😀.txt");
  ASSERT_TRUE(files.write_file(path, "x").is_ok());
  EXPECT_TRUE(files.exists(path));
  std::vector<std::string> names;
  ASSERT_TRUE(files.list_files(folder, &names).is_ok());
  EXPECT_EQ(names, std::vector<std::string>{"código-😀.txt"});
  EXPECT_TRUE(std::filesystem::exists(native(path))) << "the name Windows holds is the same text";
}

TEST_F(Win32FileSystemTest, ReadOnlyTargetIsRefusedAsWindowsRefusesIt) {
  const std::string target = pc.path("target.db");
  pc.put_file(target, "kept");
  pc.put_file(pc.path("source.db"), "source");
  ASSERT_TRUE(files.set_attributes(target, {FileAttributes::kReadOnly}).is_ok());
  const Status moved = files.move_replacing(pc.path("source.db"), target);
  EXPECT_TRUE(moved.message().starts_with("MoveFileExW: ")) << moved.message();
  EXPECT_TRUE(moved.message().ends_with(" (5)")) << moved.message();
  const Status written = files.write_file(target, "new");
  EXPECT_TRUE(written.message().ends_with(" (5)")) << written.message();

  // Clearing every attribute leaves a plain file, which a move then replaces.
  ASSERT_TRUE(files.set_attributes(target, {0}).is_ok());
  FileAttributes attributes;
  ASSERT_TRUE(files.get_attributes(target, &attributes).is_ok());
  EXPECT_FALSE(attributes.read_only());
  EXPECT_TRUE(files.move_replacing(pc.path("source.db"), target).is_ok());
  EXPECT_EQ(pc.file_content(target), "source");
}

TEST_F(Win32FileSystemTest, FailuresNameTheCallAndTheSystemsCode) {
  const struct {
    const char* what;
    Status status;
    const char* prefix;
    const char* suffix;
  } cases[] = {
      {"a missing file's attributes",
       [&] {
         FileAttributes a;
         return files.get_attributes(pc.path("missing"), &a);
       }(),
       "GetFileAttributesW: ", " (2)"},
      {"a listing of a missing folder",
       [&] {
         std::vector<std::string> names;
         return files.list_files(pc.path("missing"), &names);
       }(),
       "FindFirstFileW: ", " (3)"},
      {"a file in a missing folder", files.write_file(pc.path("missing\\x"), "x"),
       "CreateFileW: ", " (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.status.message().starts_with(c.prefix)) << c.status.message();
    EXPECT_TRUE(c.status.message().ends_with(c.suffix)) << c.status.message();
    EXPECT_GT(c.status.message().size(), std::string(c.prefix).size() + 4)
        << "the system's own words sit between";
  }
}

}  // namespace
}  // namespace platform::win32
