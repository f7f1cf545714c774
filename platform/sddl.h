// The DACL part of security descriptors in SDDL text ("D:PAI(A;OICI;FA;;;SY)"),
// read into entries whose fields compare by value and written back the way
// Windows writes them. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sddl {

// ACE flags (ACE_HEADER.AceFlags).
inline constexpr std::uint32_t kObjectInherit = 0x01;     // OI
inline constexpr std::uint32_t kContainerInherit = 0x02;  // CI
inline constexpr std::uint32_t kNoPropagate = 0x04;       // NP
inline constexpr std::uint32_t kInheritOnly = 0x08;       // IO
inline constexpr std::uint32_t kInherited = 0x10;         // ID

// Well-known SIDs.
inline constexpr std::string_view kSystem = "S-1-5-18";
inline constexpr std::string_view kAdministrators = "S-1-5-32-544";
inline constexpr std::string_view kUsers = "S-1-5-32-545";
inline constexpr std::string_view kCreatorOwner = "S-1-3-0";

// One access-control entry.
struct Ace {
  std::string type;  // "A" allow, "D" deny, ... (upper case)
  std::uint32_t flags = 0;
  std::uint32_t rights = 0;
  std::string object_guid;
  std::string inherit_object_guid;
  std::string sid;   // "S-1-...", or upper-cased text that is no SID alias
  std::string rest;  // fields after the SID, each followed by ";"

  auto operator<=>(const Ace&) const = default;
};

struct Dacl {
  bool is_protected = false;    // P
  bool auto_inherited = false;  // AI
  std::vector<Ace> aces;
};

// The SID that an SDDL account field names: the SID of an alias ("SY"), or
// the text upper-cased.
std::string sid_of(std::string_view text);

// The DACL component of an SDDL text; nullopt when there is none, it is
// NO_ACCESS_CONTROL, or it cannot be read.
std::optional<Dacl> parse_dacl(std::string_view sddl);

// "D:" and the DACL, with the aliases and rights letters that Windows uses
// where it has them ("FA", "SY") and hexadecimal rights otherwise.
std::string format_dacl(const Dacl& dacl);

// Whether entries of this type grant, or take away, access.
bool allows(const Ace& ace);
bool denies(const Ace& ace);

}  // namespace platform::sddl
