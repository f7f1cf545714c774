// The contract of every FileSystem backend, as one parameterised suite. A
// test binary includes this header once and instantiates the suite with the
// backends of its system:
//
//   INSTANTIATE_TEST_SUITE_P(Backends, FileSystemContract,
//                            ::testing::Values(FileSystemBackend{"Sim", make_sim}, ...),
//                            FileSystemBackendName());
//
// Each case gets fresh files under test: an empty data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform::testing {

// A backend's files in an empty data folder, with the means to set up and
// inspect files behind the backend's back.
class FilesUnderTest {
 public:
  virtual ~FilesUnderTest() = default;
  virtual FileSystem& files() = 0;
  // Writes a whole file, creating its folders, without the backend.
  virtual void put_file(const std::string& path, const std::string& content) = 0;
  // The file's whole content, read without the backend; nullopt when there is none.
  virtual std::optional<std::string> file_content(const std::string& path) = 0;

  // A path inside the data folder.
  std::string path(const std::string& name) { return files().join(files().data_folder(), name); }
};

struct FileSystemBackend {
  const char* name;
  std::function<std::unique_ptr<FilesUnderTest>()> make;
};

inline void PrintTo(const FileSystemBackend& backend, std::ostream* out) { *out << backend.name; }

// Names the instances "Backends/FileSystemContract.Case/Name".
struct FileSystemBackendName {
  std::string operator()(const ::testing::TestParamInfo<FileSystemBackend>& info) const {
    return info.param.name;
  }
};

class FileSystemContract : public ::testing::TestWithParam<FileSystemBackend> {
 protected:
  std::unique_ptr<FilesUnderTest> under_test_ = GetParam().make();
  FilesUnderTest& pc = *under_test_;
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
  EXPECT_FALSE(files.create_directories(files.join(pc.path("a.txt"), "inside")).is_ok())
      << "a file stands where a folder would go";
}

TEST_P(FileSystemContract, WriteCreatesOrReplacesAndReadGivesItBack) {
  const std::string path = pc.path("code.txt");
  std::string content;
  EXPECT_FALSE(files.read_file(path, &content).is_ok());
  ASSERT_TRUE(files.write_file(path, "first, longer text").is_ok());
  ASSERT_TRUE(files.write_file(path, "second").is_ok());
  ASSERT_TRUE(files.read_file(path, &content).is_ok());
  EXPECT_EQ(content, "second");

  const std::string binary("a\0b\r\n\xff", 6);
  ASSERT_TRUE(files.write_file(path, binary).is_ok());
  EXPECT_EQ(pc.file_content(path), binary) << "bytes go through unchanged";
  pc.put_file(path, std::string(200000, 'z'));
  ASSERT_TRUE(files.read_file(path, &content).is_ok());
  EXPECT_EQ(content, std::string(200000, 'z'));

  EXPECT_FALSE(files.write_file(pc.path(files.join("missing", "x.txt")), "x").is_ok())
      << "no folder, no file";
  ASSERT_TRUE(files.set_attributes(path, {FileAttributes::kReadOnly}).is_ok());
  EXPECT_FALSE(files.write_file(path, "third").is_ok());
  ASSERT_TRUE(files.read_file(path, &content).is_ok());
  EXPECT_EQ(content, std::string(200000, 'z'));
  ASSERT_TRUE(files.set_attributes(path, {}).is_ok());
}

TEST_P(FileSystemContract, MoveReplacesTheTarget) {
  pc.put_file(pc.path("old.db"), "legacy");
  pc.put_file(pc.path("new.db"), "current");
  ASSERT_TRUE(files.move_replacing(pc.path("old.db"), pc.path("new.db")).is_ok());
  EXPECT_FALSE(files.exists(pc.path("old.db")));
  EXPECT_EQ(pc.file_content(pc.path("new.db")), "legacy");

  ASSERT_TRUE(files.move_replacing(pc.path("new.db"), pc.path("fresh.db")).is_ok())
      << "a move to a free name";
  EXPECT_EQ(pc.file_content(pc.path("fresh.db")), "legacy");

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
  EXPECT_EQ(pc.file_content(pc.path("other.db")), "other");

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

}  // namespace platform::testing
