// The file-system contract on the simulated disk and on real Linux files,
// and what only the simulated disk does.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/file_system_contract.h"
#include "platform/testing/test_pc.h"

namespace platform {
namespace {

using testing::Backend;
using testing::FileSystemContract;
using testing::TestPc;

// The simulated disk, or real files in a fresh temporary folder.
class TestPcFiles final : public testing::FilesUnderTest {
 public:
  explicit TestPcFiles(Backend backend) : pc_(backend) {}
  FileSystem& files() override { return pc_.files(); }
  void put_file(const std::string& path, const std::string& content) override {
    pc_.put_file(path, content);
  }
  std::optional<std::string> file_content(const std::string& path) override {
    return pc_.file_content(path);
  }

 private:
  TestPc pc_;
};

testing::FileSystemBackend backend(Backend backend) {
  return {testing::backend_name(backend),
          [backend] { return std::make_unique<TestPcFiles>(backend); }};
}

INSTANTIATE_TEST_SUITE_P(Backends, FileSystemContract,
                         ::testing::Values(backend(Backend::kSim), backend(Backend::kLinux)),
                         testing::FileSystemBackendName());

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
