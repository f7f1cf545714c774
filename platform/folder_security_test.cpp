// The comparison of a DACL read back from a folder with the one it should
// have: the forms Windows writes for the same grants match; any grant more
// or less, a lost protection or inherited entries do not.
#include "platform/folder_security.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SameProtectedDacl, ComparesWhatIsGrantedNotHowItIsWritten) {
  struct Case {
    const char* name;
    const char* actual;
    bool same;
  };
  const Case cases[] = {
      {"as written", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
      {"rights in hex, accounts as SIDs, flags reordered",
       "D:PAI(A;CIOI;0x1f01ff;;;S-1-5-18)(A;OICI;0x001F01FF;;;s-1-5-32-544)"
       "(A;OICI;0X1200A9;;;S-1-5-32-545)",
       true},
      {"rights as letter pairs", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", true},
      {"entries in another order", "D:PAI(A;OICI;0x1200a9;;;BU)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
       true},
      {"without the auto-inherited flags",
       "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
      {"owner and group before, SACL after",
       "O:SYG:SYD:PARAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)S:AI", true},
      {"not protected", "D:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
      {"what a folder inherits under ProgramData",
       "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
       "(A;CIID;0x116;;;BU)",
       false},
      {"Wine's, made from the Unix mode",
       "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)", false},
      {"the Users may also write", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)",
       false},
      {"a child's account added",
       "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
       "(A;OICI;FA;;;S-1-5-21-1-2-3-1001)",
       false},
      {"the Administrators missing", "D:PAI(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", false},
      {"not passed on to files", "D:PAI(A;CI;FA;;;SY)(A;CI;FA;;;BA)(A;CI;0x1200a9;;;BU)", false},
      {"entries marked inherited",
       "D:PAI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)", false},
      {"a deny entry added",
       "D:PAI(D;OICI;FA;;;BU)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
      {"an empty protected DACL", "D:P", false},
      {"no DACL at all", "D:NO_ACCESS_CONTROL", false},
      {"no text", "", false},
      {"an entry cut short", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;", false},
      {"an unknown right", "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;ZZ;;;BU)", false},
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

}  // namespace
}  // namespace platform
