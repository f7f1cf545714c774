// One contract for every file-system backend, and the Windows rules that
// only the simulated disk models.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/testing/test_pc.h"

namespace platform {
namespace {

using testing::Backend;
using testing::TestPc;

class FileSystemContract : public ::testing::TestWithParam<Backend> {
 protected:
  TestPc pc{GetParam()};
  FileSystem& files = pc.files();
};

TEST_P(FileSystemContract, FoldersAndListing) {
  const std::string nested = files.join(files.join(files.data_folder(), "data"), "deeper");
  EXPECT_FALSE(files.exists(nested));
  ASSERT_TRUE(files.create_directories(nested).is_ok());
  EXPECT_TRUE(files.exists(nested));
  EXPECT_TRUE(files.create_directories(nested).is_ok()) << "an existing folder is success";

  pc.put_file(pc.path("a.txt"), "a");
  pc.put_file(pc.path("b.txt"), "b");
  std::vector<std::string> names;
  ASSERT_TRUE(files.list_files(files.data_folder(), &names).is_ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"})) << "files only, not folders";

  EXPECT_FALSE(files.list_files(pc.path("missing"), &names).is_ok());
}

TEST_P(FileSystemContract, WriteCreatesOrReplacesAndReadGivesItBack) {
  const std::string path = pc.path("code.txt");
  std::string content;
  EXPECT_FALSE(files.read_file(path, &content).is_ok());
  ASSERT_TRUE(files.write_file(path, "first, longer text").is_ok());
  ASSERT_TRUE(files.write_file(path, "second").is_ok());
  ASSERT_TRUE(files.read_file(path, &content).is_ok());
  EXPECT_EQ(content, "second");

  EXPECT_FALSE(files.write_file(pc.path(files.join("missing", "x.txt")), "x").is_ok())
      << "no folder, no file";
  ASSERT_TRUE(files.set_attributes(path, {FileAttributes::kReadOnly}).is_ok());
  EXPECT_FALSE(files.write_file(path, "third").is_ok());
  ASSERT_TRUE(files.read_file(path, &content).is_ok());
  EXPECT_EQ(content, "second");
  ASSERT_TRUE(files.set_attributes(path, {}).is_ok());
}

TEST_P(FileSystemContract, MoveReplacesTheTarget) {
  pc.put_file(pc.path("old.db"), "legacy");
  pc.put_file(pc.path("new.db"), "current");
  ASSERT_TRUE(files.move_replacing(pc.path("old.db"), pc.path("new.db")).is_ok());
  EXPECT_FALSE(files.exists(pc.path("old.db")));
  EXPECT_EQ(pc.file_content(pc.path("new.db")), "legacy");

  const Status missing = files.move_replacing(pc.path("old.db"), pc.path("new.db"));
  EXPECT_FALSE(missing.is_ok());
  EXPECT_FALSE(missing.message().empty());
}

TEST_P(FileSystemContract, ReadOnlyFileCanBeNeitherReplacedNorDeletedUntilCleared) {
  const std::string path = pc.path("x.db");
  pc.put_file(path, "x");
  pc.put_file(pc.path("other.db"), "other");
  FileAttributes attributes;
  ASSERT_TRUE(files.get_attributes(path, &attributes).is_ok());
  EXPECT_FALSE(attributes.read_only());

  ASSERT_TRUE(files.set_attributes(path, {attributes.bits | FileAttributes::kReadOnly}).is_ok());
  ASSERT_TRUE(files.get_attributes(path, &attributes).is_ok());
  EXPECT_TRUE(attributes.read_only());
  EXPECT_FALSE(files.delete_file(path).is_ok());
  EXPECT_FALSE(files.move_replacing(pc.path("other.db"), path).is_ok());
  EXPECT_EQ(pc.file_content(path), "x");

  ASSERT_TRUE(files.set_attributes(path, {attributes.bits & ~FileAttributes::kReadOnly}).is_ok());
  ASSERT_TRUE(files.get_attributes(path, &attributes).is_ok());
  EXPECT_FALSE(attributes.read_only());
  EXPECT_TRUE(files.delete_file(path).is_ok());
  EXPECT_FALSE(files.exists(path));
  EXPECT_FALSE(files.delete_file(path).is_ok()) << "deleting a missing file fails";
}

TEST_P(FileSystemContract, IdentityHoldsWhileTheFileIsLeftAloneAndChangesWhenItIsReplaced) {
  const std::string path = pc.path("x.db");
  const std::string other = pc.path("other.db");
  const auto identity_of = [&](const std::string& p) {
    FileIdentity identity;
    EXPECT_TRUE(files.get_identity(p, &identity).is_ok()) << p;
    return identity;
  };
  // Each change leaves content of another length, which real files show
  // even within one tick of their clock.
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten", [&] { ASSERT_TRUE(files.write_file(path, "rewritten whole").is_ok()); }},
      {"replaced by a move",
       [&] {
         pc.put_file(other, "the file moved onto it");
         ASSERT_TRUE(files.move_replacing(other, path).is_ok());
       }},
      {"deleted and made again",
       [&] {
         ASSERT_TRUE(files.delete_file(path).is_ok());
         ASSERT_TRUE(files.write_file(path, "made again, longer").is_ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc.put_file(path, "first");
    const FileIdentity before = identity_of(path);
    std::string content;
    ASSERT_TRUE(files.read_file(path, &content).is_ok());
    FileAttributes attributes;
    ASSERT_TRUE(files.get_attributes(path, &attributes).is_ok());
    EXPECT_EQ(identity_of(path), before) << "reading the file leaves its identity";
    c.change();
    EXPECT_NE(identity_of(path), before);
  }

  ASSERT_TRUE(files.delete_file(path).is_ok());
  FileIdentity identity;
  EXPECT_FALSE(files.get_identity(path, &identity).is_ok()) << "no file, no identity";
}

INSTANTIATE_TEST_SUITE_P(Backends, FileSystemContract,
                         ::testing::Values(Backend::kSim, Backend::kLinux),
                         platform::testing::BackendTestName());

TEST(SimFileSystem, PathsIgnoreLetterCaseAndSlashDirection) {
  sim::SimPc pc;
  pc.files().put_file("C:\\ProgramData\\Parental\\Install_ID.txt", "id");
  EXPECT_TRUE(pc.files().exists("c:/programdata/parental/install_id.TXT"));
  std::vector<std::string> names;
  ASSERT_TRUE(pc.files().list_files("C:\\PROGRAMDATA\\Parental\\", &names).is_ok());
  EXPECT_EQ(names, std::vector<std::string>{"Install_ID.txt"});
}

TEST(SimFileSystem, InjectedFailureHitsTheNextCallOnly) {
  sim::SimPc pc;
  const std::string path = "C:\\ProgramData\\Parental\\x";
  pc.files().put_file(path, "x");
  pc.files().fail_next(sim::SimFileOp::kDelete, "injected");
  EXPECT_EQ(pc.files().delete_file(path).message(), "injected");
  EXPECT_TRUE(pc.files().exists(path));
  EXPECT_TRUE(pc.files().delete_file(path).is_ok());
}

}  // namespace
}  // namespace platform
