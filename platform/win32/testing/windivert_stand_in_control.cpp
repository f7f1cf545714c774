#include "platform/win32/testing/windivert_stand_in_control.h"

#include <chrono>
#include <thread>

#include "platform/win32/testing/windivert_stand_in.h"

namespace platform::win32::testing {
namespace {

void put_u32_at(AddressBytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename Typed>
Typed as(void (*call)()) {
  return reinterpret_cast<Typed>(call);
}

}  // namespace

AddressBytes served_address(std::uint32_t bits, std::uint32_t interface_index,
                            std::uint32_t sub_interface_index) {
  AddressBytes bytes;
  bytes.fill(0xEE);
  put_u32_at(bytes, 0, 0x89ABCDEF);
  put_u32_at(bytes, 8, bits);
  put_u32_at(bytes, 16, interface_index);
  put_u32_at(bytes, 20, sub_interface_index);
  return bytes;
}

AddressBytes sent_address(std::uint32_t bits, std::uint32_t interface_index,
                          std::uint32_t sub_interface_index) {
  AddressBytes bytes{};
  put_u32_at(bytes, 8, bits);
  put_u32_at(bytes, 16, interface_index);
  put_u32_at(bytes, 20, sub_interface_index);
  return bytes;
}

bool StandIn::find() {
  const HMODULE module = GetModuleHandleW(L"WinDivert.dll");
  if (module == nullptr) return false;
  const auto control = [module](const char* name) {
    return reinterpret_cast<Call>(GetProcAddress(module, name));
  };
  get_record_ = control("StandInGetRecord");
  fail_next_open_ = control("StandInFailNextOpen");
  serve_ = control("StandInServe");
  sent_count_ = control("StandInSentCount");
  sent_ = control("StandInSent");
  return get_record_ && fail_next_open_ && serve_ && sent_count_ && sent_;
}

StandInCalls StandIn::calls() const {
  StandInRecord r;
  as<StandInGetRecordCall>(get_record_)(&r);
  StandInCalls calls;
  calls.opens = r.opens;
  calls.filter = r.filter;
  calls.layer = r.layer;
  calls.priority = r.priority;
  calls.flags = r.flags;
  calls.shutdowns = r.shutdowns;
  calls.shutdown_how = r.shutdown_how;
  calls.closes = r.closes;
  calls.receives_waiting = r.receives_waiting;
  calls.foreign_handle_calls = r.foreign_handle_calls;
  return calls;
}

void StandIn::fail_next_open(std::uint32_t code) {
  as<StandInFailNextOpenCall>(fail_next_open_)(code);
}

void StandIn::serve(const std::vector<std::uint8_t>& bytes, const AddressBytes& address) {
  as<StandInServeCall>(serve_)(bytes.data(), static_cast<UINT>(bytes.size()), address.data());
}

std::vector<SentPacket> StandIn::sent() const {
  std::vector<SentPacket> packets(as<StandInSentCountCall>(sent_count_)());
  for (UINT i = 0; i < packets.size(); ++i) {
    packets[i].bytes.resize(kMtuMax);
    UINT length = 0;
    as<StandInSentCall>(sent_)(i, packets[i].bytes.data(), kMtuMax, &length,
                               packets[i].address.data());
    packets[i].bytes.resize(length);
  }
  return packets;
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform::win32::testing
