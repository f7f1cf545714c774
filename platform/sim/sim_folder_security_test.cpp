// Folder security: one contract on the simulated PC and on real Linux
// files, then what only the simulated PC models (owners, folder DACLs,
// injected failures).
#include "platform/sim/sim_folder_security.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/linux_folder_security.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/test_pc.h"

namespace platform {
namespace {

using sim::SimFileOp;
using sim::SimFileSystem;
using sim::SimPc;
using testing::Backend;
using testing::TestPc;
using Args = std::vector<std::string>;

class FolderSecurityContract : public ::testing::TestWithParam<Backend> {
 protected:
  TestPc pc{GetParam()};
  FileSystem& files = pc.files();
  FolderSecurity& security = pc.folder_security();
};

TEST_P(FolderSecurityContract, MissingFolderIsCreatedWithItsParentsAndThenLeftAsItIs) {
  const std::string folder = pc.path(files.join("new", "data"));
  auto outcome = FolderProtection::kAlreadyRight;
  ASSERT_TRUE(security.protect_data_folder(folder, &outcome).is_ok());
  EXPECT_EQ(outcome, FolderProtection::kCreated);
  EXPECT_TRUE(files.exists(folder));
  pc.put_file(files.join(folder, "x.db"), "kept");

  ASSERT_TRUE(security.protect_data_folder(folder, &outcome).is_ok());
  EXPECT_EQ(outcome, FolderProtection::kAlreadyRight);
  EXPECT_EQ(pc.file_content(files.join(folder, "x.db")), "kept");
}

TEST_P(FolderSecurityContract, FileInThePlaceOfTheFolderIsRefused) {
  const std::string path = pc.path("not-a-folder");
  pc.put_file(path, "x");
  auto outcome = FolderProtection::kAlreadyRight;
  EXPECT_FALSE(security.protect_data_folder(path, &outcome).is_ok());
  EXPECT_EQ(pc.file_content(path), "x");
}

TEST_P(FolderSecurityContract, OwnerOfTheProgramsOwnFileIsTrustedAndAMissingFileFails) {
  pc.put_file(pc.path("mine.db"), "x");
  bool trusted = false;
  ASSERT_TRUE(security.owner_is_trusted(pc.path("mine.db"), &trusted).is_ok());
  EXPECT_TRUE(trusted);

  trusted = true;
  const Status missing = security.owner_is_trusted(pc.path("missing.db"), &trusted);
  EXPECT_FALSE(missing.is_ok());
  EXPECT_FALSE(missing.message().empty());
  EXPECT_FALSE(trusted);
}

INSTANTIATE_TEST_SUITE_P(Backends, FolderSecurityContract,
                         ::testing::Values(Backend::kSim, Backend::kLinux),
                         testing::BackendTestName());

TEST(SimFolderSecurity, DaclIsReappliedWheneverItDiffers) {
  SimPc pc;
  const std::string folder = SimFileSystem::kDataFolder;
  const Args applied{folder, std::string(kDataFolderSddl)};
  auto outcome = FolderProtection::kCreated;
  std::string dacl;
  ASSERT_TRUE(pc.files().get_folder_dacl(folder, &dacl).is_ok());
  EXPECT_EQ(dacl, SimFileSystem::kInheritedDacl) << "a new PC's folder inherits ProgramData's";

  ASSERT_TRUE(pc.folder_security().protect_data_folder(folder, &outcome).is_ok());
  EXPECT_EQ(outcome, FolderProtection::kReapplied);
  ASSERT_TRUE(pc.folder_security().protect_data_folder(folder, &outcome).is_ok());
  EXPECT_EQ(outcome, FolderProtection::kAlreadyRight);
  EXPECT_EQ(pc.recorder().args_of("set_folder_dacl"), std::vector<Args>{applied});

  pc.files().reset_folder_dacl(folder);
  ASSERT_TRUE(pc.folder_security().protect_data_folder(folder, &outcome).is_ok());
  EXPECT_EQ(outcome, FolderProtection::kReapplied);
  EXPECT_EQ(pc.recorder().args_of("set_folder_dacl"), (std::vector<Args>{applied, applied}));
  ASSERT_TRUE(pc.files().get_folder_dacl(folder, &dacl).is_ok());
  EXPECT_EQ(dacl, kDataFolderSddl);

  pc.files().remove_folder(folder);
  ASSERT_TRUE(pc.folder_security().protect_data_folder(folder, &outcome).is_ok());
  EXPECT_EQ(outcome, FolderProtection::kCreated);
  EXPECT_EQ(pc.recorder().args_of("create_folder_with_dacl"), std::vector<Args>{applied});
}

TEST(SimFolderSecurity, InjectedFailuresChangeNothing) {
  SimPc pc;
  const std::string folder = SimFileSystem::kDataFolder;
  auto outcome = FolderProtection::kCreated;
  for (const SimFileOp op : {SimFileOp::kGetSecurity, SimFileOp::kSetSecurity}) {
    pc.files().fail_next(op, "[WinError 5] Access is denied");
    EXPECT_EQ(pc.folder_security().protect_data_folder(folder, &outcome).message(),
              "[WinError 5] Access is denied");
  }
  pc.files().remove_folder(folder);
  pc.files().fail_next(SimFileOp::kSetSecurity, "[WinError 5] Access is denied");
  EXPECT_FALSE(pc.folder_security().protect_data_folder(folder, &outcome).is_ok());
  EXPECT_FALSE(pc.files().exists(folder));
  EXPECT_TRUE(pc.recorder().actions().empty());
}

TEST(SimFolderSecurity, OnlySystemAndAdministratorsAreTrustedOwnersAndAMoveKeepsTheOwner) {
  SimPc pc;
  const std::string path = "C:\\ProgramData\\Parental\\data\\parental_control.db";
  const std::string moved = "C:\\ProgramData\\Parental\\parental_control.db";
  pc.files().put_file(path, "x");
  struct Case {
    const char* owner;
    bool trusted;
  };
  for (const Case c : {Case{"SYSTEM", true}, Case{"Administrators", true}, Case{"ana", false},
                       Case{"Administrador", false}}) {
    ASSERT_TRUE(pc.files().set_owner(path, c.owner));
    bool trusted = !c.trusted;
    ASSERT_TRUE(pc.folder_security().owner_is_trusted(path, &trusted).is_ok());
    EXPECT_EQ(trusted, c.trusted) << c.owner;
  }
  ASSERT_TRUE(pc.files().move_replacing(path, moved).is_ok());
  std::string owner;
  ASSERT_TRUE(pc.files().get_owner(moved, &owner).is_ok());
  EXPECT_EQ(owner, "Administrador");

  pc.files().fail_next(SimFileOp::kGetSecurity, "[WinError 5] Access is denied");
  bool trusted = true;
  EXPECT_EQ(pc.folder_security().owner_is_trusted(moved, &trusted).message(),
            "[WinError 5] Access is denied");
  EXPECT_FALSE(trusted);
}

TEST(LinuxFolderSecurity, FileOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  testing::TempFolder folder;
  const std::string path = folder.file("planted.db");
  std::ofstream(path) << "x";
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  bool trusted = true;
  ASSERT_TRUE(linux_backend::LinuxFolderSecurity().owner_is_trusted(path, &trusted).is_ok());
  EXPECT_FALSE(trusted);
}

TEST(SimFolderSecurity, FileOfAnotherOwnerInThePlaceOfTheFolderIsRenamedAsideToo) {
  SimPc pc;
  const std::string folder = SimFileSystem::kDataFolder;
  pc.files().remove_folder(folder);
  pc.files().put_file(folder, "hers");
  ASSERT_TRUE(pc.files().set_owner(folder, "filha"));
  DataFolderReport report;
  ASSERT_TRUE(secure_data_folder(pc.folder_security(), folder, LocalTime{}, &report).is_ok());
  EXPECT_EQ(report.found, FolderTrust::kForeignOwner);
  EXPECT_EQ(pc.files().file_content(report.set_aside), "hers");
  std::string dacl;
  ASSERT_TRUE(pc.files().get_folder_dacl(folder, &dacl).is_ok());
  EXPECT_EQ(dacl, kDataFolderSddl);
}

TEST(LinuxFolderSecurity, DataFolderOfAnotherUserIsRenamedAsideAndMadeAnew) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  testing::TempFolder temp;
  const std::string folder = temp.file("parental");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  std::ofstream(folder + "/parental_control.db") << "planted";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  linux_backend::LinuxFolderSecurity security;
  auto trust = FolderTrust::kMissing;
  ASSERT_TRUE(security.check_data_folder(folder, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kForeignOwner);

  DataFolderReport report;
  ASSERT_TRUE(secure_data_folder(security, folder, LocalTime{}, &report).is_ok());
  EXPECT_EQ(report.set_aside, folder + ".untrusted-19700101-000000");
  EXPECT_TRUE(std::filesystem::exists(report.set_aside + "/parental_control.db"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/parental_control.db"));
  EXPECT_EQ(report.after, FolderTrust::kTrusted);
}

// A link at `path` to the folder `target`: a junction on the simulated PC,
// a symbolic link on Linux.
void make_link(TestPc& pc, const std::string& path, const std::string& target) {
  if (pc.backend() == Backend::kSim) return pc.sim().files().make_link(path, target, "filha");
  std::filesystem::create_directory_symlink(target, path);
}

TEST_P(FolderSecurityContract, LinkIsRenamedAsideWithoutItsTargetAndTheFolderMadeAnew) {
  const std::string folder = pc.path("Parental");
  const std::string target = pc.path("hers");
  pc.put_file(files.join(target, "dela.txt"), "dela");
  make_link(pc, folder, target);
  auto trust = FolderTrust::kMissing;
  ASSERT_TRUE(security.check_data_folder(folder, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kLink);

  const LocalTime now{.year = 2027, .month = 1, .day = 3, .hour = 9, .minute = 7, .second = 5};
  DataFolderReport report;
  const Status secured = secure_data_folder(security, folder, now, &report);
  ASSERT_TRUE(secured.is_ok()) << secured.message();
  EXPECT_EQ(report.set_aside, folder + ".untrusted-20270103-090705");
  ASSERT_TRUE(security.check_data_folder(report.set_aside, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kLink) << "the link itself was renamed";
  EXPECT_EQ(pc.file_content(files.join(target, "dela.txt")), "dela");
  ASSERT_TRUE(security.check_data_folder(folder, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kTrusted);
  ASSERT_TRUE(files.write_file(files.join(folder, "x.db"), "ours").is_ok());
  EXPECT_FALSE(files.exists(files.join(target, "x.db")));
}

TEST_P(FolderSecurityContract, RenameNeverReplacesWhatIsThereAndAMissingFolderIsMissing) {
  const std::string folder = pc.path("Parental");
  const std::string other = pc.path("other");
  pc.put_file(files.join(folder, "a.db"), "a");
  ASSERT_TRUE(files.create_directories(other).is_ok());
  bool taken = false;
  EXPECT_FALSE(security.rename_folder(folder, other, &taken).is_ok());
  EXPECT_TRUE(taken);
  EXPECT_EQ(pc.file_content(files.join(folder, "a.db")), "a");

  ASSERT_TRUE(security.rename_folder(folder, pc.path("moved"), &taken).is_ok());
  EXPECT_FALSE(taken);
  EXPECT_EQ(pc.file_content(files.join(pc.path("moved"), "a.db")), "a");
  auto trust = FolderTrust::kTrusted;
  ASSERT_TRUE(security.check_data_folder(folder, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kMissing);
}

TEST(SimFolderSecurity, FolderOfAnotherOwnerIsUntrustedAndMovesWholeWithWhatItHolds) {
  SimPc pc;
  const std::string folder = SimFileSystem::kDataFolder;
  const std::string aside = folder + std::string(".aside");
  pc.files().put_file(folder + std::string("\\sub\\planted.db"), "x");
  ASSERT_TRUE(pc.files().set_owner(folder, "filha"));
  ASSERT_TRUE(pc.files().set_folder_dacl(folder, "D:P(A;OICI;FA;;;S-1-5-21-1)").is_ok());
  auto trust = FolderTrust::kMissing;
  ASSERT_TRUE(pc.folder_security().check_data_folder(folder, &trust).is_ok());
  EXPECT_EQ(trust, FolderTrust::kForeignOwner);

  bool taken = false;
  ASSERT_TRUE(pc.folder_security().rename_folder(folder, aside, &taken).is_ok());
  EXPECT_EQ(pc.files().file_content(aside + "\\sub\\planted.db"), "x");
  std::string owner;
  std::string dacl;
  ASSERT_TRUE(pc.files().get_owner(aside, &owner).is_ok());
  ASSERT_TRUE(pc.files().get_folder_dacl(aside, &dacl).is_ok());
  EXPECT_EQ(owner + " " + dacl, "filha D:P(A;OICI;FA;;;S-1-5-21-1)");
  EXPECT_FALSE(pc.files().exists(folder));
  EXPECT_EQ(pc.recorder().args_of("rename_folder"), (std::vector<Args>{{folder, aside}}));
}

}  // namespace
}  // namespace platform
