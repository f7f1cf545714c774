#include "platform/sddl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <span>
#include <utility>

namespace platform::sddl {
namespace {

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

}  // namespace

std::string sid_of(std::string_view text) {
  const std::string sid = upper(text);
  for (const auto& [alias, full] : kSidAliases) {
    if (sid == alias) return std::string(full);
  }
  return sid;
}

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
    if (rest.starts_with("AI")) {
      dacl.auto_inherited = true;
      rest.remove_prefix(2);
    } else if (rest.starts_with("AR")) {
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

std::string format_dacl(const Dacl& dacl) {
  std::string out = "D:";
  if (dacl.is_protected) out += 'P';
  if (dacl.auto_inherited) out += "AI";
  for (const Ace& ace : dacl.aces) {
    out += '(' + ace.type + ';';
    for (const Code& flag : kAceFlags) {
      if (ace.flags & flag.value) out += flag.code;
    }
    out += ';';
    if (ace.rights == 0x001f01ff) {
      out += "FA";
    } else {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%x", ace.rights);
      out += hex;
    }
    out += ';' + ace.object_guid + ';' + ace.inherit_object_guid + ';';
    const auto alias = std::find_if(std::begin(kSidAliases), std::end(kSidAliases),
                                    [&](const auto& entry) { return entry.second == ace.sid; });
    out += alias == std::end(kSidAliases) ? ace.sid : std::string(alias->first);
    if (!ace.rest.empty()) out += ';' + ace.rest.substr(0, ace.rest.size() - 1);
    out += ')';
  }
  return out;
}

bool allows(const Ace& ace) {
  return ace.type == "A" || ace.type == "OA" || ace.type == "XA" || ace.type == "ZA";
}

bool denies(const Ace& ace) { return ace.type == "D" || ace.type == "OD" || ace.type == "XD"; }

}  // namespace platform::sddl
