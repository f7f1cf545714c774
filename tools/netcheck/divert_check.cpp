// divert-check: drives the NFQUEUE diverter alone, for the system tests and
// benchmarks that run it in network namespaces of their own.
//   divert-check MODE [--port P]... [--queue N] [--segmented] [--tool-prefix P]
//                [--ipv6-tool-prefix P]
// MODE pass:     every packet is sent back unchanged (the verdict path);
//      reinject: every packet is sent back with its TCP checksum spoiled, so
//                it goes out through the raw socket, completed and cut to MTU;
//      reset:    every packet is answered with a reset delivered to the local
//                stack as if from the server, and never sent.
// Prints "divert-check: open" once diverting, runs until SIGINT/SIGTERM, then
// prints the packets handled and exits 0; exits 1 when open or the loop
// fails, 2 on bad use.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/nfqueue_diverter.h"
#include "platform/packet_headers.h"

namespace {

using platform::DivertedPacket;
using platform::DivertHandle;

std::atomic<DivertHandle*> running{nullptr};
std::atomic<bool> stop_requested{false};

extern "C" void stop(int) {
  stop_requested.store(true);
  if (DivertHandle* handle = running.load()) handle->shutdown();
}

// A reset of the connection `packet` belongs to, as its server would send it.
bool make_reset(const DivertedPacket& packet, DivertedPacket& reset) {
  auto bytes = platform::reset_answering(packet.bytes);
  if (!bytes) return false;
  reset.bytes = std::move(*bytes);
  reset.address = packet.address;
  reset.address.outbound = false;
  return true;
}

int usage() {
  std::cerr << "usage: divert-check pass|reinject|reset [--port P]... [--queue N] [--segmented] "
               "[--tool-prefix PREFIX] [--ipv6-tool-prefix PREFIX]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode != "pass" && mode != "reinject" && mode != "reset") return usage();
  platform::linux_backend::NfqueueOptions options;
  std::vector<std::string> ports;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--segmented") {
      options.unsegmented = false;
    } else if (i + 1 < argc && arg == "--port") {
      ports.push_back(argv[++i]);
    } else if (i + 1 < argc && arg == "--queue") {
      options.queue_number = static_cast<std::uint16_t>(std::stoul(argv[++i]));
    } else if (i + 1 < argc && arg == "--tool-prefix") {
      options.ipv4_tool_prefix = options.ipv6_tool_prefix = argv[++i];
    } else if (i + 1 < argc && arg == "--ipv6-tool-prefix") {
      options.ipv6_tool_prefix = argv[++i];
    } else {
      return usage();
    }
  }
  if (ports.empty()) ports = {"443", "80"};
  std::string filter = "outbound and (";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    filter += (i ? " or " : "") + std::string("tcp.DstPort == ") + ports[i];
  }
  filter += ") and tcp.PayloadLength > 0";

  std::signal(SIGINT, stop);
  std::signal(SIGTERM, stop);
  platform::linux_backend::NfqueueDiverter diverter(options);
  std::unique_ptr<DivertHandle> handle;
  if (const auto s = diverter.open(filter, handle); !s.is_ok()) {
    std::cout << "divert-check: open failed: " << s.message() << std::endl;
    return 1;
  }
  running.store(handle.get());
  if (stop_requested.load()) handle->shutdown();
  std::cout << "divert-check: open" << std::endl;

  std::uint64_t handled = 0;
  DivertedPacket packet;
  DivertedPacket answer;
  platform::Status status = platform::Status::ok();
  while ((status = handle->receive(packet)).is_ok()) {
    ++handled;
    if (mode == "pass") {
      status = handle->send(packet);
    } else if (mode == "reinject") {
      answer = packet;
      if (const auto view = platform::parse_tcp_packet(answer.bytes)) {
        answer.bytes[view->tcp_offset + 16] ^= 0xff;
      }
      status = handle->send(answer);
    } else if (make_reset(packet, answer)) {
      status = handle->send(answer);
    }
    if (!status.is_ok()) break;
  }
  running.store(nullptr);
  handle.reset();
  std::cout << "divert-check: handled " << handled << " packets; stopped: " << status.message()
            << std::endl;
  return stop_requested.load() ? 0 : 1;
}
