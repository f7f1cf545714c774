// Whether a domain is a public suffix: a name under which anyone may have a
// domain of their own ("com", "co.uk", "blogspot.com"), by the Public Suffix
// List through libpsl.
//
// The list in force is the newest of the system's copy and the one built into
// libpsl (psl_latest): on Debian the publicsuffix package's files under
// /usr/share/publicsuffix, so a system update brings new suffixes at the next
// start, and the built-in list when those files are missing or unreadable.
// The Windows build's libpsl names no file, so there the built-in list alone
// serves. The list is loaded once and only read afterwards, so any thread may
// ask at any time.
#pragma once

namespace filter {

// `domain` is NUL-terminated, lower case, without a trailing dot, its IDN
// labels in punycode or lower-case UTF-8. Both sections of the list count,
// the ICANN one and the private one, and a last label the list does not know
// is a public suffix (the list's implicit "*" rule), so a newer top-level
// domain than the list is never mistaken for a registered name.
bool is_public_suffix(const char* domain);

// Loads the list now rather than at the first question, so that a start-up
// pays for it and not the first connection judged.
void load_public_suffixes();

}  // namespace filter
