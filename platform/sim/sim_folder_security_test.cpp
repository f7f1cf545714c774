// Folder security: one contract on the simulated PC and on real Linux
// files, then what only the simulated PC models (owners, DACLs and their
// inheritance, what an account may open, injected failures).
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

using sim::SimAccess;
using sim::SimFileOp;
using sim::SimFileSystem;
using sim::SimPc;
using sim::SimPrincipal;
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

TEST_P(FolderSecurityContract, UsersFileIsReplacedWholeAndLeavesNoTemporaryFile) {
  const std::string path = pc.path("monitored_accounts.txt");
  for (const std::string content : {"ana\nrui\n", "", "rui\n"}) {
    const Status written = security.write_users_readable_file(path, content);
    ASSERT_TRUE(written.is_ok()) << written.message();
    EXPECT_EQ(pc.file_content(path), content);
    EXPECT_FALSE(files.exists(path + ".tmp"));
  }
  pc.put_file(path + ".tmp", "left by a failed run");
  ASSERT_TRUE(security.write_users_readable_file(path, "ana\n").is_ok());
  EXPECT_EQ(pc.file_content(path), "ana\n");
  EXPECT_FALSE(files.exists(path + ".tmp"));

  const std::string elsewhere = pc.path(files.join("missing", "monitored_accounts.txt"));
  EXPECT_FALSE(security.write_users_readable_file(elsewhere, "ana\n").message().empty());
  EXPECT_FALSE(files.exists(elsewhere + ".tmp"));
}

TEST_P(FolderSecurityContract, AgentFileCheckFailsForAMissingFile) {
  pc.put_file(pc.path("parental_control.db"), "x");
  FileRestriction restriction;
  EXPECT_TRUE(security.restrict_agent_file(pc.path("parental_control.db"), &restriction).is_ok());
  EXPECT_FALSE(security.restrict_agent_file(pc.path("missing.db"), &restriction).is_ok());
  EXPECT_FALSE(restriction.mended);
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

const SimPrincipal kChild{"ana", {"BU"}};
const SimPrincipal kParent{"pai", {"BU", "BA"}};

// What a child and an administrator may open, through the DACLs a file gets
// from its folder: before the data folder is protected, after, and for
// files whose own DACL or owner lets the child in whatever the folder says.
TEST(SimFileSystem, FilesInheritTheirFoldersDaclAndAProtectedOneIsPassedDown) {
  SimPc pc;
  SimFileSystem& disk = pc.files();
  const std::string folder = SimFileSystem::kDataFolder;
  const std::string db = folder + "\\parental_control.db";
  const std::string legacy = folder + "\\data\\parental_control.db";
  const std::string own_dacl = folder + "\\own.txt";
  const std::string childs = folder + "\\childs.txt";
  for (const std::string& path : {db, legacy, own_dacl, childs}) disk.put_file(path, "x");
  ASSERT_TRUE(disk.set_file_dacl(own_dacl, "D:PAI(A;;FA;;;SY)(A;;FR;;;BU)"));
  ASSERT_TRUE(disk.set_owner(childs, "ana"));
  struct Case {
    std::string path;
    bool child_reads, child_writes, parent_writes;
  };
  const auto check = [&](const char* when, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + c.path);
      EXPECT_EQ(disk.may_open(c.path, kChild, SimAccess::kRead), c.child_reads);
      EXPECT_EQ(disk.may_open(c.path, kChild, SimAccess::kWrite), c.child_writes);
      EXPECT_EQ(disk.may_open(c.path, kParent, SimAccess::kWrite), c.parent_writes);
    }
  };
  check("inherited from ProgramData", {{db, true, false, true},
                                       {legacy, true, false, true},
                                       {own_dacl, true, false, false},
                                       {childs, true, true, true}});

  auto outcome = FolderProtection::kAlreadyRight;
  ASSERT_TRUE(pc.folder_security().protect_data_folder(folder, &outcome).is_ok());
  check("protected", {{db, false, false, true},
                      {legacy, false, false, true},
                      {own_dacl, true, false, false},
                      {childs, true, true, true},
                      {folder + "\\missing.db", false, false, false}});
  std::string dacl;
  ASSERT_TRUE(disk.get_file_dacl(db, &dacl).is_ok());
  EXPECT_EQ(dacl, "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)");
  ASSERT_TRUE(disk.get_folder_dacl(folder + "\\data", &dacl).is_ok());
  EXPECT_EQ(dacl, "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)");

  const std::string made_now = folder + "\\data\\new.db";
  disk.put_file(made_now, "x");
  check("made after", {{made_now, false, false, true}});
  ASSERT_TRUE(disk.move_replacing(own_dacl, folder + "\\moved.txt").is_ok());
  check("moved", {{folder + "\\moved.txt", true, false, false}});
}

TEST(SimFolderSecurity, AgentFileThatLetsOthersInGetsTheAgentsDaclAndOwner) {
  struct Case {
    const char* name;
    const char* owner;
    const char* dacl;
    const char* reason;  // null: left as it is
    const char* owner_after;
  };
  const Case cases[] = {
      {"inherited from the data folder", "SYSTEM", "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", nullptr,
       "SYSTEM"},
      {"the Users' read set by an older version", "SYSTEM",
       "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", "uma entrada dá acesso a S-1-5-32-545",
       "SYSTEM"},
      {"the Administrators own it, Everyone reads", "Administrators", "D:P(A;;FA;;;SY)(A;;FR;;;WD)",
       "uma entrada dá acesso a S-1-1-0", "Administrators"},
      {"a child made it", "ana", "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", "o dono é ana",
       "Administrators"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPc pc;
    const std::string path = std::string(SimFileSystem::kDataFolder) + "\\parental_control.db";
    pc.files().put_file(path, "x");
    ASSERT_TRUE(pc.files().set_owner(path, c.owner));
    ASSERT_TRUE(pc.files().set_file_dacl(path, c.dacl));
    FileRestriction restriction;
    ASSERT_TRUE(pc.folder_security().restrict_agent_file(path, &restriction).is_ok());
    EXPECT_EQ(restriction.mended, c.reason != nullptr);
    EXPECT_EQ(restriction.reason, c.reason ? c.reason : "");
    std::string owner;
    std::string dacl;
    ASSERT_TRUE(pc.files().get_owner(path, &owner).is_ok());
    ASSERT_TRUE(pc.files().get_file_dacl(path, &dacl).is_ok());
    EXPECT_EQ(owner, c.owner_after);
    EXPECT_EQ(dacl, c.reason ? std::string(kAgentFileSddl) : c.dacl);
    EXPECT_FALSE(pc.files().may_open(path, kChild, SimAccess::kRead));
    EXPECT_EQ(pc.recorder().args_of("set_file_security").size(), c.reason ? 1u : 0u);
  }
}

TEST(SimFolderSecurity, AgentFileThatCannotBeCheckedOrMendedIsLeftAsItWas) {
  SimPc pc;
  const std::string path = std::string(SimFileSystem::kDataFolder) + "\\install_id.txt";
  const std::string old_dacl = "D:PAI(A;;FA;;;SY)(A;;FR;;;BU)";
  pc.files().put_file(path, "x");
  ASSERT_TRUE(pc.files().set_file_dacl(path, old_dacl));
  for (const SimFileOp op : {SimFileOp::kGetSecurity, SimFileOp::kSetSecurity}) {
    pc.files().fail_next(op, "[WinError 5] Access is denied");
    FileRestriction restriction;
    EXPECT_EQ(pc.folder_security().restrict_agent_file(path, &restriction).message(),
              "[WinError 5] Access is denied");
    EXPECT_FALSE(restriction.mended);
    std::string dacl;
    ASSERT_TRUE(pc.files().get_file_dacl(path, &dacl).is_ok());
    EXPECT_EQ(dacl, old_dacl);
  }
}

// The Users' file: readable by a child and nothing more, kept whole while a
// reader holds it open, and replaced once the reader lets go.
TEST(SimFolderSecurity, UsersFileIsReadableByUsersAndAHeldReaderBlocksItsReplacement) {
  SimPc pc;
  const std::string path = std::string(SimFileSystem::kDataFolder) + "\\monitored_accounts.txt";
  auto outcome = FolderProtection::kAlreadyRight;
  ASSERT_TRUE(
      pc.folder_security().protect_data_folder(SimFileSystem::kDataFolder, &outcome).is_ok());
  ASSERT_TRUE(pc.folder_security().write_users_readable_file(path, "ana\n").is_ok());
  EXPECT_TRUE(pc.files().may_open(path, kChild, SimAccess::kRead));
  EXPECT_FALSE(pc.files().may_open(path, kChild, SimAccess::kWrite));
  EXPECT_TRUE(pc.files().may_open(path, kParent, SimAccess::kWrite));
  std::string dacl;
  ASSERT_TRUE(pc.files().get_file_dacl(path, &dacl).is_ok());
  EXPECT_EQ(dacl, kUsersReadableFileSddl);

  {
    const auto reader = pc.files().hold_open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(pc.folder_security().write_users_readable_file(path, "ana\nrui\n").message(),
              "[WinError 5] Access is denied");
    EXPECT_EQ(pc.files().file_content(path), "ana\n");
    EXPECT_FALSE(pc.files().exists(path + ".tmp"));
  }
  ASSERT_TRUE(pc.folder_security().write_users_readable_file(path, "ana\nrui\n").is_ok());
  EXPECT_EQ(pc.files().file_content(path), "ana\nrui\n");
  EXPECT_TRUE(pc.files().may_open(path, kChild, SimAccess::kRead));
}

TEST(LinuxFolderSecurity, UsersFileIsWrittenWithMode0644WhateverTheUmask) {
  testing::TempFolder folder;
  const std::string path = folder.file("monitored_accounts.txt");
  const mode_t before = ::umask(077);
  const Status written =
      linux_backend::LinuxFolderSecurity().write_users_readable_file(path, "ana\n");
  ::umask(before);
  ASSERT_TRUE(written.is_ok()) << written.message();
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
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
