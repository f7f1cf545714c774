// Network byte order: 16-, 24- and 32-bit integers read from and written into
// raw packet and TLS record bytes. The caller checks the bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
// The 24-bit lengths of TLS handshake messages.
inline std::uint32_t read24(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 16 | read16(b, at + 1);
}
inline std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{read16(b, at)} << 16 | read16(b, at + 2);
}
inline void write16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t value) {
  b[at] = static_cast<std::uint8_t>(value >> 8);
  b[at + 1] = static_cast<std::uint8_t>(value);
}
inline void write32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t value) {
  write16(b, at, static_cast<std::uint16_t>(value >> 16));
  write16(b, at + 2, static_cast<std::uint16_t>(value));
}

}  // namespace platform
