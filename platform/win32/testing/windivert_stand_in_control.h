// The tests' side of the stand-in WinDivert.dll (windivert_stand_in.h): its
// controls and record, reached in the copy the diverter loaded, and the
// address bytes of WinDivert's documented layout, built here by offset so a
// test never takes the layout from the code it checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::win32::testing {

using AddressBytes = std::array<std::uint8_t, 80>;

// The bits of WinDivert's address word, as its documentation numbers them.
inline constexpr std::uint32_t kOutbound = 1u << 17;
inline constexpr std::uint32_t kImpostor = 1u << 19;
inline constexpr std::uint32_t kIpv6 = 1u << 20;
inline constexpr std::uint32_t kIpChecksum = 1u << 21;
inline constexpr std::uint32_t kTcpChecksum = 1u << 22;

inline constexpr std::size_t kMtuMax = 40 + 0xFFFF;

// An address as WinDivert fills one on a receive: a timestamp, the bit word at
// offset 8, the interface indexes at 16 and 20, and other layers' bytes that
// mean nothing at the network layer.
AddressBytes served_address(std::uint32_t bits, std::uint32_t interface_index,
                            std::uint32_t sub_interface_index);

// What a send must hand WinDivert: the bit word and the indexes at their
// offsets, every other byte zero.
AddressBytes sent_address(std::uint32_t bits, std::uint32_t interface_index,
                          std::uint32_t sub_interface_index);

struct StandInCalls {
  int opens = 0;
  std::string filter;  // of the latest open
  int layer = -1;
  int priority = -1;
  std::uint64_t flags = ~0ull;
  int shutdowns = 0;
  int shutdown_how = 0;  // of the latest shutdown
  int closes = 0;
  int receives_waiting = 0;      // receives blocked on an empty queue
  int foreign_handle_calls = 0;  // calls with a handle the stand-in never gave out
};

struct SentPacket {
  std::vector<std::uint8_t> bytes;
  AddressBytes address;
};

class StandIn {
 public:
  // The stand-in this process has loaded, as WinDivert.dll; false when the
  // loaded library is none or not the stand-in.
  bool find();

  StandInCalls calls() const;
  void fail_next_open(std::uint32_t code);
  void serve(const std::vector<std::uint8_t>& bytes, const AddressBytes& address);
  std::vector<SentPacket> sent() const;

 private:
  using Call = void (*)();
  Call get_record_ = nullptr;
  Call fail_next_open_ = nullptr;
  Call serve_ = nullptr;
  Call sent_count_ = nullptr;
  Call sent_ = nullptr;
};

// Waits up to 10 seconds for `condition`; false if it never held.
bool eventually(const std::function<bool()>& condition);

}  // namespace platform::win32::testing
