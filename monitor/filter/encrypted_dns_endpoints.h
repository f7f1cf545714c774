// The public encrypted-DNS endpoints the website filter always refuses, for
// every program, whatever blocked set the engine hands over: a browser that
// keeps DNS over HTTPS would otherwise resolve past the family DNS. Each name
// blocks itself and its subdomains, as an entry of the blocked set does. The
// family DNS itself is untouched: it is plain DNS on port 53, never diverted.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace filter {

// The DNS-over-HTTPS host names that the major browsers offer in their secure
// DNS settings, and that the public resolvers publish in their own setup
// guides (Google, Cloudflare, Quad9, OpenDNS, AdGuard, NextDNS, Mullvad,
// CleanBrowsing, Control D, DNS.SB), as listed in January 2027.
inline constexpr std::array<std::string_view, 24> kEncryptedDnsEndpoints = {
    "dns.google",
    "dns.google.com",
    "cloudflare-dns.com",
    "one.one.one.one",
    "1dot1dot1dot1.cloudflare-dns.com",
    "mozilla.cloudflare-dns.com",
    "chrome.cloudflare-dns.com",
    "dns.quad9.net",
    "dns9.quad9.net",
    "dns10.quad9.net",
    "dns11.quad9.net",
    "doh.opendns.com",
    "dns.opendns.com",
    "dns.adguard-dns.com",
    "dns.adguard.com",
    "unfiltered.adguard-dns.com",
    "family.adguard-dns.com",
    "dns.nextdns.io",
    "doh.mullvad.net",
    "dns.mullvad.net",
    "doh.cleanbrowsing.org",
    "dns.controld.com",
    "freedns.controld.com",
    "doh.dns.sb",
};

// DNS over TLS: every connection to this TCP port is refused, to any address,
// since no program of a family PC needs it once DNS over HTTPS is refused.
inline constexpr std::uint16_t kDnsOverTlsPort = 853;

}  // namespace filter
