// connect-probe: the two ends of the website filter's test traffic, for its
// system tests and benchmarks in network namespaces of their own.
//
//   connect-probe ADDRESS PORT [--count N] [--sni NAME [--pad BYTES] | --host NAME]
//                 [--split A,B,... | --bytewise | --raw-disordered SOURCE_PORT]
//                 [--timeout-ms T] [--from-last] [--each]
// opens TCP connections one after another and times, for each, the wait from
// sending its first request bytes (with --from-last: its last piece) to the
// server's first byte or the connection's reset. --sni sends a TLS 1.3 ClientHello naming NAME
// (--pad grows it by a padding extension), --host an HTTP GET with that Host.
// --split writes the request in pieces of those sizes (the rest last), each
// its own segment; --bytewise writes it one byte per write, 0.2 ms apart, on
// a socket without Nagle's delay. --raw-disordered makes the connection by
// hand from SOURCE_PORT over raw sockets and sends the request one byte per
// segment out of order: the first byte, the odd offsets backwards, the even
// ones forwards, every fifth byte twice, a merged retransmission of the first
// third halfway, and the whole request again in three merged pieces at the
// end; the kernel's own resets from SOURCE_PORT (RST without ACK) must be
// dropped by a firewall rule (see probe_raw_pieces). Prints one summary line, "response R reset S
// closed C timeout T failed F p50 X p90 Y p99 Z max W", times in microseconds over the connections
// that had an outcome, and with --each a line per connection before it ("reset 123.4"). Exits 0
// when no connection timed out or failed to connect, 1 otherwise, 2 on bad use.
//
//   connect-probe --serve PORT [--max-seconds S]
// answers the first request of every connection, on every address, with a
// short HTTP response as soon as it is whole (a TLS record or an HTTP head)
// and closes it; a connection open for 2 s is closed.
// Runs until SIGTERM or SIGINT, or for S seconds (default 300).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/tcp_probe.h"

namespace {

using platform::linux_backend::ProbeOutcome;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t value) {
  b.push_back(static_cast<std::uint8_t>(value >> 8));
  b.push_back(static_cast<std::uint8_t>(value));
}
void put24(Bytes& b, std::size_t value) {
  b.push_back(static_cast<std::uint8_t>(value >> 16));
  put16(b, value & 0xffff);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void extension(Bytes& b, std::uint16_t type, const Bytes& body) {
  put16(b, type);
  put16(b, body.size());
  append(b, body);
}

Bytes random_bytes(std::size_t count) {
  static std::mt19937 generator{std::random_device{}()};
  Bytes b(count);
  for (auto& byte : b) byte = static_cast<std::uint8_t>(generator());
  return b;
}

// A ClientHello any TLS 1.3 server answers (its X25519 share is any 32 bytes).
Bytes client_hello(const std::string& name, std::size_t pad) {
  Bytes extensions;
  Bytes sni;
  put16(sni, name.size() + 3);
  sni.push_back(0);
  put16(sni, name.size());
  sni.insert(sni.end(), name.begin(), name.end());
  extension(extensions, 0x0000, sni);
  extension(extensions, 0x000a, {0x00, 0x04, 0x00, 0x1d, 0x00, 0x17});
  extension(extensions, 0x000d, {0x00, 0x06, 0x04, 0x03, 0x08, 0x04, 0x04, 0x01});
  extension(extensions, 0x002b, {0x02, 0x03, 0x04});
  extension(extensions, 0x002d, {0x01, 0x01});
  Bytes share = {0x00, 0x24, 0x00, 0x1d, 0x00, 0x20};
  append(share, random_bytes(32));
  extension(extensions, 0x0033, share);
  if (pad > 0) extension(extensions, 0x0015, Bytes(pad, 0));

  Bytes hello = {0x03, 0x03};
  append(hello, random_bytes(32));
  hello.push_back(32);
  append(hello, random_bytes(32));
  append(hello, {0x00, 0x06, 0x13, 0x01, 0x13, 0x02, 0x13, 0x03, 0x01, 0x00});
  put16(hello, extensions.size());
  append(hello, extensions);

  Bytes record = {0x16, 0x03, 0x01};
  put16(record, hello.size() + 4);
  record.push_back(0x01);
  put24(record, hello.size());
  append(record, hello);
  return record;
}

// The pieces of --raw-disordered for a request of `n` bytes.
std::vector<platform::linux_backend::RawPiece> disordered_pieces(std::size_t n) {
  std::vector<std::size_t> order = {0};
  for (std::size_t at = n - 1; at >= 1; --at) {
    if (at % 2 == 1) order.push_back(at);
  }
  for (std::size_t at = 2; at < n; at += 2) order.push_back(at);
  std::vector<platform::linux_backend::RawPiece> pieces;
  for (std::size_t i = 0; i < order.size(); ++i) {
    pieces.push_back({order[i], order[i] + 1});
    if (i % 5 == 4) pieces.push_back({order[i], order[i] + 1});
    if (i == order.size() / 2) pieces.push_back({0, n / 3});
  }
  for (std::size_t third = 0; third < 3; ++third) {
    pieces.push_back({third * n / 3, (third + 1) * n / 3});
  }
  return pieces;
}

struct Options {
  platform::linux_backend::ProbeTarget target;
  int raw_source_port = 0;
  int count = 1;
  std::string sni;
  std::size_t pad = 0;
  std::string host;
  bool each = false;
};

const char* const kOutcomeNames[] = {"response", "reset", "closed", "timeout", "failed"};

int usage() {
  std::cerr << "usage: connect-probe ADDRESS PORT [--count N] [--sni NAME [--pad BYTES] | "
               "--host NAME]\n"
               "                     [--split A,B,... | --bytewise | --raw-disordered PORT] "
               "[--timeout-ms T] [--from-last] [--each]\n"
               "       connect-probe --serve PORT [--max-seconds S]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--serve") {
    try {
      const int max_seconds =
          argc == 5 && std::string(argv[3]) == "--max-seconds" ? std::stoi(argv[4]) : 300;
      if (argc != 3 && argc != 5) return usage();
      return platform::linux_backend::serve_first_bytes(std::stoi(argv[2]), max_seconds);
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (argc < 3) return usage();
  Options options;
  try {
    options.target.address = argv[1];
    options.target.port = std::stoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      const bool has_value = i + 1 < argc;
      if (arg == "--each") {
        options.each = true;
      } else if (arg == "--count" && has_value) {
        options.count = std::stoi(argv[++i]);
      } else if (arg == "--sni" && has_value) {
        options.sni = argv[++i];
      } else if (arg == "--pad" && has_value) {
        options.pad = std::stoul(argv[++i]);
      } else if (arg == "--host" && has_value) {
        options.host = argv[++i];
      } else if (arg == "--from-last") {
        options.target.from_last_piece = true;
      } else if (arg == "--bytewise") {
        options.target.bytewise = true;
      } else if (arg == "--raw-disordered" && has_value) {
        options.raw_source_port = std::stoi(argv[++i]);
        if (options.raw_source_port < 1 || options.raw_source_port > 65535) return usage();
      } else if (arg == "--timeout-ms" && has_value) {
        options.target.timeout_ms = std::stoi(argv[++i]);
      } else if (arg == "--split" && has_value) {
        const std::string list = argv[++i];
        for (std::size_t at = 0; at <= list.size();) {
          const std::size_t comma = std::min(list.find(',', at), list.size());
          options.target.split.push_back(std::stoul(list.substr(at, comma - at)));
          at = comma + 1;
        }
      } else {
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (options.sni.empty() == options.host.empty() || options.count < 1) return usage();
  if (options.target.from_last_piece && options.raw_source_port != 0) return usage();

  const std::string http = "GET / HTTP/1.1\r\nHost: " + options.host +
                           "\r\nUser-Agent: connect-probe\r\nConnection: close\r\n\r\n";
  std::vector<double> times;
  int counts[5] = {};
  for (int i = 0; i < options.count; ++i) {
    const Bytes request = options.sni.empty() ? Bytes(http.begin(), http.end())
                                              : client_hello(options.sni, options.pad);
    double micros = 0;
    const ProbeOutcome outcome =
        options.raw_source_port == 0
            ? platform::linux_backend::probe_connection(options.target, request, micros)
            : platform::linux_backend::probe_raw_pieces(
                  options.target, request, disordered_pieces(request.size()),
                  static_cast<std::uint16_t>(options.raw_source_port), micros);
    ++counts[static_cast<int>(outcome)];
    if (outcome != ProbeOutcome::kTimeout && outcome != ProbeOutcome::kFailed) {
      times.push_back(micros);
    }
    if (options.each) {
      std::printf("%s %.1f\n", kOutcomeNames[static_cast<int>(outcome)], micros);
    }
  }
  std::sort(times.begin(), times.end());
  const auto at = [&times](double q) {
    if (times.empty()) return 0.0;
    return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
  };
  std::printf(
      "response %d reset %d closed %d timeout %d failed %d p50 %.1f p90 %.1f p99 %.1f max %.1f\n",
      counts[0], counts[1], counts[2], counts[3], counts[4], at(0.5), at(0.9), at(0.99),
      times.empty() ? 0.0 : times.back());
  return counts[3] + counts[4] == 0 ? 0 : 1;
}
