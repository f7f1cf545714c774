#include "platform/folder_security.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/sddl.h"

namespace platform {

bool same_protected_dacl(std::string_view actual, std::string_view wanted) {
  auto a = sddl::parse_dacl(actual);
  auto w = sddl::parse_dacl(wanted);
  if (!a || !w || !a->is_protected || !w->is_protected) return false;
  // Entries that only grant add up whatever their order; once one denies,
  // the order decides what is granted.
  const auto all_allow = [](const sddl::Dacl& d) {
    return std::all_of(d.aces.begin(), d.aces.end(),
                       [](const sddl::Ace& e) { return e.type == "A"; });
  };
  if (all_allow(*a) && all_allow(*w)) {
    std::sort(a->aces.begin(), a->aces.end());
    std::sort(w->aces.begin(), w->aces.end());
  }
  return a->aces == w->aces;
}

std::optional<std::string> agent_file_exposure(std::string_view owner, std::string_view dacl) {
  const std::string owner_sid = sddl::sid_of(owner);
  if (owner_sid != sddl::kSystem && owner_sid != sddl::kAdministrators) {
    return "o dono é " + std::string(owner);
  }
  const auto parsed = sddl::parse_dacl(dacl);
  if (!parsed) {
    if (dacl.find("NO_ACCESS_CONTROL") != std::string_view::npos) {
      return std::string("não tem lista de acesso, que deixa qualquer conta abri-lo");
    }
    return "a lista de acesso não se lê: " + std::string(dacl);
  }
  for (const sddl::Ace& ace : parsed->aces) {
    if (sddl::allows(ace)) {
      // An entry that grants counts whatever it grants: read alone opens
      // the file and holds SQLite's locks.
      if (ace.sid != sddl::kSystem && ace.sid != sddl::kAdministrators) {
        return "uma entrada dá acesso a " + ace.sid;
      }
    } else if (!sddl::denies(ace)) {
      // Only allow and deny entries belong in a file's DACL; another type
      // may grant what this check cannot see.
      return "uma entrada de tipo " + ace.type + " não é de permitir nem de negar";
    }
    // A deny entry only takes access away.
  }
  return std::nullopt;
}

std::string untrusted_folder_name(const std::string& folder, const LocalTime& now, int n) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  std::string name = folder + ".untrusted-" + stamp;
  if (n > 1) {
    name += '-';
    name += std::to_string(n);
  }
  return name;
}

Status secure_data_folder(FolderSecurity& security, const std::string& folder, const LocalTime& now,
                          DataFolderReport* report) {
  using Step = DataFolderReport::Step;
  *report = DataFolderReport{};
  if (Status checked = security.check_data_folder(folder, &report->found); !checked.is_ok()) {
    report->failed = Step::kCheck;
    return checked;
  }
  if (report->found == FolderTrust::kLink || report->found == FolderTrust::kForeignOwner) {
    // A name that is taken is skipped; the rename itself refuses to replace,
    // so two starts in one second never meet on one name.
    constexpr int kNames = 100;
    for (int n = 1;; ++n) {
      const std::string aside = untrusted_folder_name(folder, now, n);
      bool taken = false;
      Status renamed = security.rename_folder(folder, aside, &taken);
      if (renamed.is_ok()) {
        report->set_aside = aside;
        break;
      }
      if (!taken || n == kNames) {
        report->failed = Step::kRename;
        return renamed;
      }
    }
  }
  if (Status made = security.protect_data_folder(folder, &report->protection); !made.is_ok()) {
    report->failed = Step::kProtect;
    return made;
  }
  Status again = security.check_data_folder(folder, &report->after);
  if (again.is_ok() && report->after != FolderTrust::kTrusted) {
    again = Status::failure("the folder is not the agent's own after it was protected");
  }
  if (!again.is_ok()) report->failed = Step::kRecheck;
  return again;
}

}  // namespace platform
