// Packet diversion, as the WinDivert driver offers it: a handle opened with a
// filter takes every matching packet out of the network stack and hands it to
// the program, which re-injects it (or another packet) or lets it vanish.
// The Linux backend does the same over NFQUEUE; tests use a scripted fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// Where a packet travels, as WinDivert's address gives it.
struct DivertAddress {
  std::uint32_t interface_index = 0;
  std::uint32_t sub_interface_index = 0;
  // True for a packet leaving the machine; false for one handed to the local
  // stack as if it came from the network.
  bool outbound = true;
  // The diverter's own flags as it gave them with the packet (on WinDivert:
  // whether its checksums are valid, whether another driver injected it),
  // handed back when the packet is sent again. 0 for a packet made here,
  // which then claims no valid checksum.
  std::uint32_t native_flags = 0;
};

// One packet: its raw bytes from the IP header on, and its address.
struct DivertedPacket {
  std::vector<std::uint8_t> bytes;
  DivertAddress address;
};

// An open diversion. Only the thread that owns it calls receive() and send();
// shutdown() may come from any thread.
class DivertHandle {
 public:
  virtual ~DivertHandle() = default;  // closes the handle; diversion ends

  // Waits as long as it takes for the next diverted packet, which replaces
  // all of `packet` (its buffer is reused). A packet received is out of the
  // stack: it reaches its destination only if sent again.
  virtual Status receive(DivertedPacket& packet) = 0;

  // Injects `packet` in the direction its address gives: outbound packets
  // leave for the network, inbound ones are delivered to the local stack.
  // A packet lost after the system took it (a firewall rule, a full queue, no
  // route) counts as sent; a failure means the system did not take it.
  virtual Status send(const DivertedPacket& packet) = 0;

  // Makes the receive under way, and every later one, fail at once, so the
  // owner can leave its loop and close the handle.
  virtual void shutdown() = 0;
};

class PacketDiverter {
 public:
  virtual ~PacketDiverter() = default;

  // The name of the library through which the diverter is reached.
  virtual std::string name() const = 0;

  // False when that library cannot be reached at all (not installed, not
  // loadable); nothing can then be opened.
  virtual bool available() = 0;

  // Opens a diversion of the packets that `filter` selects, written in
  // WinDivert's filter language, at the network layer, priority 0.
  virtual Status open(std::string_view filter, std::unique_ptr<DivertHandle>& handle) = 0;
};

}  // namespace platform
