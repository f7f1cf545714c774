// The comparison of a DACL read back from a folder with the one it should
// have: the forms Windows writes for the same grants match; any grant more
// or less, a lost protection or inherited entries do not. Then the check of
// an agent file's owner and DACL, one rule per part.
#include "platform/folder_security.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(SameProtectedDacl, ComparesWhatIsGrantedNotHowItIsWritten) {
  struct Case {
    const char* name;
    const char* actual;
    bool same;
  };
  const Case cases[] = {
      {"as written", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)", true},
      {"rights in hex, accounts as SIDs, flags reordered",
       "D:PAI(A;CIOI;0x1f01ff;;;S-1-5-18)(A;OICI;0x001F01FF;;;s-1-5-32-544)"
       "(A;;0X1200A9;;;S-1-5-32-545)",
       true},
      {"rights as letter pairs", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FRFX;;;BU)", true},
      {"entries in another order", "D:PAI(A;;0x1200a9;;;BU)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
      {"without the auto-inherited flags", "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)",
       true},
      {"owner and group before, SACL after",
       "O:SYG:SYD:PARAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)S:AI", true},
      {"the former DACL, whose Users' read every file inherited",
       "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
      {"not protected", "D:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)", false},
      {"what a folder inherits under ProgramData",
       "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
       "(A;CIID;0x116;;;BU)",
       false},
      {"Wine's, made from the Unix mode",
       "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)", false},
      {"the Users may also write", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1201bf;;;BU)",
       false},
      {"a child's account added",
       "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)"
       "(A;OICI;FA;;;S-1-5-21-1-2-3-1001)",
       false},
      {"the Administrators missing", "D:PAI(A;OICI;FA;;;SY)(A;;0x1200a9;;;BU)", false},
      {"not passed on to files", "D:PAI(A;CI;FA;;;SY)(A;CI;FA;;;BA)(A;;0x1200a9;;;BU)", false},
      {"entries marked inherited", "D:PAI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;ID;0x1200a9;;;BU)",
       false},
      {"a deny entry added",
       "D:PAI(D;OICI;FA;;;BU)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)", false},
      {"an empty protected DACL", "D:P", false},
      {"no DACL at all", "D:NO_ACCESS_CONTROL", false},
      {"no text", "", false},
      {"an entry cut short", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;", false},
      {"an unknown right", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;ZZ;;;BU)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_protected_dacl(c.actual, kDataFolderSddl), c.same) << c.name;
  }
}

TEST(SameProtectedDacl, OrderCountsOnceAnEntryDenies) {
  const char* deny_first = "D:P(D;;FA;;;BU)(A;;FA;;;BU)";
  const char* allow_first = "D:P(A;;FA;;;BU)(D;;FA;;;BU)";
  EXPECT_TRUE(same_protected_dacl(deny_first, deny_first));
  EXPECT_FALSE(same_protected_dacl(allow_first, deny_first));
}

// Each rule of the check with the phrase it gives; the rows hold the DACLs
// that files meet: the protected ones the agent writes, what a file
// inherited from the former folder DACL or from ProgramData, and the forms
// Windows reads back.
TEST(AgentFileExposure, OnlySystemAndTheAdministratorsMayBeLetIn) {
  struct Case {
    const char* name;
    const char* owner;
    const char* dacl;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"the mended file's own", "SY", "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)", std::nullopt},
      {"inherited from the data folder", "S-1-5-32-544", "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
       std::nullopt},
      {"accounts as SIDs, rights in hex", "s-1-5-18",
       "D:P(A;;0x1f01ff;;;S-1-5-18)(A;;0x120089;;;S-1-5-32-544)", std::nullopt},
      {"a deny entry only takes away", "SY", "D:P(D;;FA;;;BU)(A;;FA;;;SY)", std::nullopt},
      {"an empty DACL lets nobody in", "SY", "D:P", std::nullopt},
      {"the Users' read, inherited from the former folder DACL", "SY",
       "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)",
       "uma entrada dá acesso a S-1-5-32-545"},
      {"the Users' read, set on the file", "SY", "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)",
       "uma entrada dá acesso a S-1-5-32-545"},
      {"a child's account", "SY", "D:P(A;;FA;;;SY)(A;;0x1;;;S-1-5-21-1-2-3-1001)",
       "uma entrada dá acesso a S-1-5-21-1-2-3-1001"},
      {"Everyone, after a deny for another", "SY", "D:P(D;;FA;;;AN)(A;;FR;;;WD)",
       "uma entrada dá acesso a S-1-1-0"},
      {"an object allow entry", "SY", "D:P(OA;;FA;;;AU)", "uma entrada dá acesso a S-1-5-11"},
      {"a child owns it", "S-1-5-21-1-2-3-1001", "D:P(A;;FA;;;SY)", "o dono é S-1-5-21-1-2-3-1001"},
      {"the Users own it", "BU", "D:P(A;;FA;;;SY)", "o dono é BU"},
      {"an entry of a type that belongs in no DACL", "SY", "D:P(A;;FA;;;SY)(ML;;0x1;;;LW)",
       "uma entrada de tipo ML não é de permitir nem de negar"},
      {"no DACL: everyone may open it", "SY", "D:NO_ACCESS_CONTROL",
       "não tem lista de acesso, que deixa qualquer conta abri-lo"},
      {"text that cannot be read", "SY", "D:P(A;;FA;;", "a lista de acesso não se lê: D:P(A;;FA;;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agent_file_exposure(c.owner, c.dacl), c.reason) << c.name;
  }
}

// Folder security that answers as a test scripts it and records the calls.
class ScriptedSecurity final : public FolderSecurity {
 public:
  std::vector<FolderTrust> trusts;  // what each check finds, in turn
  Status check_result = Status::ok();
  std::set<std::string> taken;  // names a rename finds in use
  Status rename_result = Status::ok();
  Status protect_result = Status::ok();
  std::vector<std::string> calls;

  Status protect_data_folder(const std::string& folder, FolderProtection* outcome) override {
    calls.push_back("protect " + folder);
    *outcome = FolderProtection::kCreated;
    return protect_result;
  }
  Status restrict_agent_file(const std::string&, FileRestriction*) override { return Status::ok(); }
  Status write_users_readable_file(const std::string&, std::string_view) override {
    return Status::ok();
  }
  Status owner_is_trusted(const std::string&, bool*) override { return Status::ok(); }
  Status check_data_folder(const std::string& folder, FolderTrust* trust) override {
    calls.push_back("check " + folder);
    *trust = trusts.empty() ? FolderTrust::kTrusted : trusts.front();
    if (!trusts.empty()) trusts.erase(trusts.begin());
    return check_result;
  }
  Status rename_folder(const std::string& from, const std::string& to, bool* is_taken) override {
    calls.push_back("rename " + from + " " + to);
    *is_taken = taken.count(to) > 0;
    return *is_taken ? Status::failure("[WinError 183] exists") : rename_result;
  }
};

TEST(SecureDataFolder, RenamesAsideOnlyWhatIsNotTrustedAndWritesNothingAfterAFailedStep) {
  using Step = DataFolderReport::Step;
  const std::string folder = "C:\\ProgramData\\Parental";
  const std::string aside = folder + ".untrusted-20270103-090705";
  const LocalTime now{.year = 2027, .month = 1, .day = 3, .hour = 9, .minute = 7, .second = 5};
  struct Case {
    const char* name;
    std::vector<FolderTrust> trusts;
    std::set<std::string> taken;
    bool check_fails, rename_fails, protect_fails;
    std::vector<std::string> calls;
    bool ok;
    Step failed;
    std::string set_aside;
  };
  const std::string check = "check " + folder;
  const std::string protect = "protect " + folder;
  const std::string rename = "rename " + folder + " ";
  const Case cases[] = {
      {"trusted",
       {FolderTrust::kTrusted},
       {},
       false,
       false,
       false,
       {check, protect, check},
       true,
       Step::kCheck,
       ""},
      {"missing",
       {FolderTrust::kMissing},
       {},
       false,
       false,
       false,
       {check, protect, check},
       true,
       Step::kCheck,
       ""},
      {"link",
       {FolderTrust::kLink},
       {},
       false,
       false,
       false,
       {check, rename + aside, protect, check},
       true,
       Step::kCheck,
       aside},
      {"another's, two names taken",
       {FolderTrust::kForeignOwner},
       {aside, aside + "-2"},
       false,
       false,
       false,
       {check, rename + aside, rename + aside + "-2", rename + aside + "-3", protect, check},
       true,
       Step::kCheck,
       aside + "-3"},
      {"check fails", {}, {}, true, false, false, {check}, false, Step::kCheck, ""},
      {"rename fails",
       {FolderTrust::kLink},
       {},
       false,
       true,
       false,
       {check, rename + aside},
       false,
       Step::kRename,
       ""},
      {"protect fails",
       {FolderTrust::kTrusted},
       {},
       false,
       false,
       true,
       {check, protect},
       false,
       Step::kProtect,
       ""},
      {"a link put back meanwhile",
       {FolderTrust::kForeignOwner, FolderTrust::kLink},
       {},
       false,
       false,
       false,
       {check, rename + aside, protect, check},
       false,
       Step::kRecheck,
       aside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSecurity security;
    security.trusts = c.trusts;
    security.taken = c.taken;
    if (c.check_fails) security.check_result = Status::failure("[WinError 5] denied");
    if (c.rename_fails) security.rename_result = Status::failure("[WinError 5] denied");
    if (c.protect_fails) security.protect_result = Status::failure("[WinError 5] denied");
    DataFolderReport report;
    const Status secured = secure_data_folder(security, folder, now, &report);
    EXPECT_EQ(security.calls, c.calls);
    EXPECT_EQ(secured.is_ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(report.failed, c.failed);
    }
    EXPECT_EQ(report.set_aside, c.set_aside);
  }
}

}  // namespace
}  // namespace platform
