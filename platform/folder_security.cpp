#include "platform/folder_security.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// One access-control entry of an SDDL DACL, with every field in a form that
// compares by value.
struct Ace {
  std::string type;  // "A" allow, "D" deny, ...
  std::uint32_t flags = 0;
  std::uint32_t rights = 0;
  std::string object_guid;
  std::string inherit_object_guid;
  std::string sid;  // "S-1-..."
  std::string rest;

  auto operator<=>(const Ace&) const = default;
};

struct Dacl {
  bool is_protected = false;
  std::vector<Ace> aces;
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct Code {
  std::string_view code;
  std::uint32_t value;
};

// The SDDL letter pairs of the ACE flags.
constexpr Code kAceFlags[] = {{"OI", 0x01}, {"CI", 0x02}, {"NP", 0x04}, {"IO", 0x08},
                              {"ID", 0x10}, {"SA", 0x40}, {"FA", 0x80}};

// The SDDL letter pairs of access rights: generic, standard, directory
// service, file and registry rights.
constexpr Code kRights[] = {
    {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
    {"RC", 0x00020000}, {"SD", 0x00010000}, {"WD", 0x00040000}, {"WO", 0x00080000},
    {"RP", 0x00000010}, {"WP", 0x00000020}, {"CC", 0x00000001}, {"DC", 0x00000002},
    {"LC", 0x00000004}, {"SW", 0x00000008}, {"LO", 0x00000080}, {"DT", 0x00000040},
    {"CR", 0x00000100}, {"FA", 0x001f01ff}, {"FR", 0x00120089}, {"FW", 0x00120116},
    {"FX", 0x001200a0}, {"KA", 0x000f003f}, {"KR", 0x00020019}, {"KW", 0x00020006},
    {"KX", 0x00020019}};

// The SID strings of the well-known accounts' SDDL aliases.
constexpr std::pair<std::string_view, std::string_view> kSidAliases[] = {
    {"SY", "S-1-5-18"},     {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},     {"BA", "S-1-5-32-544"},
    {"BU", "S-1-5-32-545"}, {"BG", "S-1-5-32-546"}, {"PU", "S-1-5-32-547"}, {"AU", "S-1-5-11"},
    {"IU", "S-1-5-4"},      {"SU", "S-1-5-6"},      {"AN", "S-1-5-7"},      {"WD", "S-1-1-0"},
    {"CO", "S-1-3-0"},      {"CG", "S-1-3-1"},      {"OW", "S-1-3-4"}};

// A run of letter pairs from `codes`, OR-ed together; nullopt for any other.
std::optional<std::uint32_t> letter_pairs(std::string_view text, std::span<const Code> codes) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string pair = upper(text.substr(i, 2));
    const auto found =
        std::find_if(codes.begin(), codes.end(), [&](const Code& c) { return c.code == pair; });
    if (found == codes.end()) return std::nullopt;
    value |= found->value;
  }
  return value;
}

std::optional<std::uint32_t> rights_of(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return letter_pairs(text, kRights);
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string sid_of(std::string_view text) {
  const std::string sid = upper(text);
  for (const auto& [alias, full] : kSidAliases) {
    if (sid == alias) return std::string(full);
  }
  return sid;
}

std::optional<Ace> parse_ace(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const auto semicolon = text.find(';', start);
    fields.push_back(text.substr(start, semicolon - start));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  if (fields.size() < 6) return std::nullopt;
  Ace ace;
  ace.type = upper(fields[0]);
  const auto flags = letter_pairs(fields[1], kAceFlags);
  const auto rights = rights_of(fields[2]);
  if (ace.type.empty() || !flags || !rights || fields[5].empty()) return std::nullopt;
  ace.flags = *flags;
  ace.rights = *rights;
  ace.object_guid = upper(fields[3]);
  ace.inherit_object_guid = upper(fields[4]);
  ace.sid = sid_of(fields[5]);
  for (std::size_t i = 6; i < fields.size(); ++i) ace.rest += std::string(fields[i]) + ";";
  return ace;
}

// The DACL component of an SDDL text; nullopt when there is none or it
// cannot be read.
std::optional<Dacl> parse_dacl(std::string_view sddl) {
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0, depth = 0; i + 1 < sddl.size(); ++i) {
    if (sddl[i] == '(') ++depth;
    if (sddl[i] == ')' && depth > 0) --depth;
    if (depth == 0 && sddl[i] == 'D' && sddl[i + 1] == ':') {
      at = i + 2;
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = sddl.substr(at);
  Dacl dacl;
  while (!rest.empty() && rest[0] != '(' && !rest.starts_with("S:")) {
    if (rest.starts_with("AI") || rest.starts_with("AR")) {
      rest.remove_prefix(2);
    } else if (rest[0] == 'P') {
      dacl.is_protected = true;
      rest.remove_prefix(1);
    } else {
      return std::nullopt;  // NO_ACCESS_CONTROL, or text that is not a DACL
    }
  }
  while (!rest.empty() && rest[0] == '(') {
    const auto close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    auto ace = parse_ace(rest.substr(1, close - 1));
    if (!ace) return std::nullopt;
    dacl.aces.push_back(std::move(*ace));
    rest.remove_prefix(close + 1);
  }
  if (!rest.empty() && !rest.starts_with("S:")) return std::nullopt;
  return dacl;
}

}  // namespace

bool same_protected_dacl(std::string_view actual, std::string_view wanted) {
  auto a = parse_dacl(actual);
  auto w = parse_dacl(wanted);
  if (!a || !w || !a->is_protected || !w->is_protected) return false;
  // Entries that only grant add up whatever their order; once one denies,
  // the order decides what is granted.
  const auto all_allow = [](const Dacl& d) {
    return std::all_of(d.aces.begin(), d.aces.end(), [](const Ace& e) { return e.type == "A"; });
  };
  if (all_allow(*a) && all_allow(*w)) {
    std::sort(a->aces.begin(), a->aces.end());
    std::sort(w->aces.begin(), w->aces.end());
  }
  return a->aces == w->aces;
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
