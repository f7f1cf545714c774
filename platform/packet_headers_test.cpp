// Header parsing, checksums and the forged reset, checked against packets
// whose bytes and checksums come from outside this code: segments that the
// Linux kernel sent (captured on a veth link with transmit checksum offload
// off, so the kernel completed every checksum itself, which tcpdump confirms),
// and resets whose checksums were computed apart from this code and confirmed
// by tcpdump's own check.
#include "platform/packet_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// "GET / HTTP/1.1" requests of 83 bytes with a timestamps option, from
// 192.0.2.1:45896 to 192.0.2.2:80 and from [2001:db8::1]:48554 to
// [2001:db8::2]:80, as the kernel sent them.
constexpr std::string_view kCapturedV4 =
    "450000873b73400040067afac0000201c0000202b3480050fa00b2dabf38906b8018003f4dee0000"
    "0101080a202e59683de60ade474554202f20485454502f312e310d0a486f73743a206578616d706c"
    "652e636f6d0d0a557365722d4167656e743a20636f6e6e6563742d70726f62650d0a436f6e6e6563"
    "74696f6e3a20636c6f73650d0a0d0a";
constexpr std::string_view kCapturedV6 =
    "600d0e3b0073064020010db800000000000000000000000120010db8000000000000000000000002"
    "bdaa00508893dee178634b2680180040fa4100000101080a0bbfcd923f2ced35474554202f204854"
    "54502f312e310d0a486f73743a206578616d706c652e636f6d0d0a557365722d4167656e743a2063"
    "6f6e6e6563742d70726f62650d0a436f6e6e656374696f6e3a20636c6f73650d0a0d0a";
// The IPv4 capture with its sequence number set to 2^32 - 48 and its TCP
// checksum made good again (0xfaf8, as tcpdump computes it).
constexpr std::string_view kWrappingV4 =
    "450000873b73400040067afac0000201c0000202b3480050ffffffd0bf38906b8018003ffaf80000"
    "0101080a202e59683de60ade474554202f20485454502f312e310d0a486f73743a206578616d706c"
    "652e636f6d0d0a557365722d4167656e743a20636f6e6e6563742d70726f62650d0a436f6e6e6563"
    "74696f6e3a20636c6f73650d0a0d0a";

// The resets answering each, as the server would send them.
constexpr std::string_view kResetV4 =
    "450000343b73400040067b4dc0000202c00002010050b348bf38906bfa00b32d8014003f7fb00000"
    "0101080a202e59683de60ade";
constexpr std::string_view kResetV6 =
    "600d0e3b0020064020010db800000000000000000000000220010db8000000000000000000000001"
    "0050bdaa78634b268893df34801400402c0400000101080a0bbfcd923f2ced35";
constexpr std::string_view kResetWrappingV4 =
    "450000343b73400040067b4dc0000202c00002010050b348bf38906b000000238014003f2cbc0000"
    "0101080a202e59683de60ade";

// The IPv4 header checksum of kResetV4, by hand: the words 4500 0034 3b73
// 4000 4006 0000 c000 0202 c000 0201 sum to 0x284b0, folded 0x84b2, whose
// complement is 0x7b4d.
TEST(PacketHeadersTest, TheHandComputedHeaderChecksumIsTheOneInTheReset) {
  EXPECT_EQ(from_hex(kResetV4)[10], 0x7b);
  EXPECT_EQ(from_hex(kResetV4)[11], 0x4d);
}

TEST(PacketHeadersTest, ChecksumsOfCapturedPacketsAreMadeAgainFromZeroAndFromGarbage) {
  struct Case {
    const char* what;
    std::string_view packet;
    std::vector<std::size_t> checksum_at;  // first byte of each checksum field
  };
  const Case cases[] = {
      {"IPv4", kCapturedV4, {10, 36}},
      {"IPv6", kCapturedV6, {56}},
      {"IPv4 reset", kResetV4, {10, 36}},
      {"IPv6 reset", kResetV6, {56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> expected = from_hex(c.packet);
    for (const std::uint8_t filler : {0x00, 0xA5, 0xFF}) {
      std::vector<std::uint8_t> bytes = expected;
      for (const std::size_t at : c.checksum_at) bytes[at] = bytes[at + 1] = filler;
      ASSERT_TRUE(calc_checksums(bytes));
      EXPECT_EQ(bytes, expected) << "from checksum fields filled with " << int{filler};
    }
  }
}

TEST(PacketHeadersTest, CapturedPacketsParseToTheirFields) {
  struct Case {
    const char* what;
    std::string_view packet;
    bool ipv6;
    std::size_t tcp_offset;
    std::uint16_t source_port;
    std::uint32_t sequence;
    std::uint32_t acknowledgement;
  };
  const Case cases[] = {
      {"IPv4", kCapturedV4, false, 20, 45896, 0xfa00b2da, 0xbf38906b},
      {"IPv6", kCapturedV6, true, 40, 48554, 0x8893dee1, 0x78634b26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes = from_hex(c.packet);
    const auto view = parse_tcp_packet(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->ipv6, c.ipv6);
    EXPECT_EQ(view->tcp_offset, c.tcp_offset);
    EXPECT_EQ(view->payload_offset, c.tcp_offset + 32);
    EXPECT_EQ(view->payload_length, 83u);
    EXPECT_EQ(view->source_port, c.source_port);
    EXPECT_EQ(view->destination_port, 80);
    EXPECT_EQ(view->sequence_number, c.sequence);
    EXPECT_EQ(view->acknowledgement_number, c.acknowledgement);
    EXPECT_EQ(view->tcp_flags, kTcpPsh | kTcpAck);
    const auto payload = view->payload(bytes);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 16), "GET / HTTP/1.1\r\n");
  }
}

TEST(PacketHeadersTest, TheResetOfACapturedSegmentIsTheExpectedPacketByteForByte) {
  struct Case {
    const char* what;
    std::string_view sample;
    std::string_view reset;
  };
  const Case cases[] = {
      {"IPv4", kCapturedV4, kResetV4},
      {"IPv6", kCapturedV6, kResetV6},
      {"acknowledgement wrapping past 2^32", kWrappingV4, kResetWrappingV4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reset_answering(from_hex(c.sample)), from_hex(c.reset));
  }
}

TEST(PacketHeadersTest, WhatIsNoWholeTcpPacketIsRefused) {
  const auto changed = [](std::string_view packet, std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = from_hex(packet);
    bytes[at] = value;
    return bytes;
  };
  const std::vector<std::uint8_t> v4 = from_hex(kCapturedV4);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool checksums_refused;  // false: the IP layout holds, so checksums are made
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"cut short of its IP length", {v4.begin(), v4.end() - 1}, true},
      {"IPv6 cut short of its payload length", from_hex(kCapturedV6.substr(0, 2 * 100)), true},
      {"UDP", changed(kCapturedV4, 9, 17), true},
      {"IPv6 without TCP next", changed(kCapturedV6, 6, 17), true},
      {"a later fragment", changed(kCapturedV4, 7, 0x10), true},
      {"more fragments to come", changed(kCapturedV4, 6, 0x20), true},
      {"IP header length below 20", changed(kCapturedV4, 0, 0x44), true},
      {"IP version 5", changed(kCapturedV4, 0, 0x55), true},
      {"TCP header length below 20", changed(kCapturedV4, 32, 0x40), false},
      {"TCP header past the packet's end", changed(kResetV4, 32, 0xF0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parse_tcp_packet(c.bytes));
    EXPECT_FALSE(reset_answering(c.bytes));
    std::vector<std::uint8_t> bytes = c.bytes;
    EXPECT_EQ(calc_checksums(bytes), !c.checksums_refused);
    if (c.checksums_refused) {
      EXPECT_EQ(bytes, c.bytes) << "left unchanged";
    }
  }
}

}  // namespace
}  // namespace platform
