#include "platform/windivert_abi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace platform::windivert {
namespace {

using Bytes = std::array<std::uint8_t, 80>;

std::uint32_t u32_at(const Bytes& bytes, std::size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

Bytes bytes_of(const Address& address) {
  Bytes bytes;
  std::memcpy(bytes.data(), &address, bytes.size());
  return bytes;
}

// WinDivert's documented bit positions, counted from the least significant
// bit of the little-endian word at offset 8, as bytes 8 to 11 show them.
TEST(WinDivertAddressTest, TheStructIsTheDocumentedEightyBytes) {
  Address address;
  address.timestamp = 0x0102030405060708;
  address.bits = kOutboundBit | kImpostorBit | kTcpChecksumBit | 0x0100 | 0x02;
  address.interface_index = 0x11223344;
  address.sub_interface_index = 0x55667788;
  const Bytes bytes = bytes_of(address);
  EXPECT_EQ(bytes[0], 0x08);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(bytes[8], 0x02);                 // Layer, bits 0-7
  EXPECT_EQ(bytes[9], 0x01);                 // Event, bits 8-15
  EXPECT_EQ(bytes[10], 0x02 | 0x08 | 0x40);  // Outbound 17, Impostor 19, TCPChecksum 22
  EXPECT_EQ(bytes[11], 0x00);
  EXPECT_EQ(u32_at(bytes, 12), 0u);
  EXPECT_EQ(u32_at(bytes, 16), 0x11223344u);  // Network.IfIdx
  EXPECT_EQ(u32_at(bytes, 20), 0x55667788u);  // Network.SubIfIdx
  for (std::size_t i = 24; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(WinDivertAddressTest, AReceivedAddressGoesBackAsItCameWithOnlyItsDirectionChanged) {
  struct Case {
    std::uint32_t received_bits;
    bool send_outbound;
    std::uint32_t sent_bits;
  };
  const std::uint32_t checksums = kIpChecksumBit | kTcpChecksumBit;
  const Case cases[] = {
      {kOutboundBit | checksums, true, kOutboundBit | checksums},  // re-injected as it came
      {kOutboundBit | checksums, false, checksums},                // answered inbound
      {kOutboundBit | kImpostorBit | kIpv6Bit, true, kOutboundBit | kImpostorBit | kIpv6Bit},
      {kLoopbackBit | kSniffedBit | kUdpChecksumBit, true,
       kOutboundBit | kLoopbackBit | kSniffedBit | kUdpChecksumBit},
      {0, false, 0},
  };
  for (const Case& c : cases) {
    Address received;
    received.timestamp = 123456789;
    received.bits = c.received_bits;
    received.interface_index = 7;
    received.sub_interface_index = 3;
    received.other_layer_data.fill(0xAB);
    DivertAddress address = to_divert_address(received);
    EXPECT_EQ(address.interface_index, 7u);
    EXPECT_EQ(address.sub_interface_index, 3u);
    EXPECT_EQ(address.outbound, (c.received_bits & kOutboundBit) != 0);
    address.outbound = c.send_outbound;
    const Address sent = to_windivert_address(address);
    EXPECT_EQ(sent.bits, c.sent_bits) << std::hex << c.received_bits;
    EXPECT_EQ(sent.interface_index, 7u);
    EXPECT_EQ(sent.sub_interface_index, 3u);
    EXPECT_EQ(sent.timestamp, 0);
    EXPECT_EQ(sent.other_layer_data, decltype(sent.other_layer_data){});
  }
}

// A packet made here (the forged reset) claims no valid checksum, which
// WinDivert accepts for any packet, and says no more than its direction.
TEST(WinDivertAddressTest, APacketMadeHereCarriesOnlyItsDirectionAndInterface) {
  EXPECT_EQ(bytes_of(to_windivert_address({7, 3, false})), bytes_of([] {
              Address a;
              a.interface_index = 7;
              a.sub_interface_index = 3;
              return a;
            }()));
  EXPECT_EQ(to_windivert_address({7, 3, true}).bits, kOutboundBit);
}

}  // namespace
}  // namespace platform::windivert
