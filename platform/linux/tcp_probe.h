// The socket work of the website filter's test traffic on Linux: one timed
// request over a fresh TCP connection, and a server that answers every
// connection's first bytes at once. For the tools that the system tests and
// benchmarks run in network namespaces; no part of the product uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform::linux_backend {

// What one connection came to, in the order a summary counts them.
enum class ProbeOutcome { kResponse, kReset, kClosed, kTimeout, kFailed };

struct ProbeTarget {
  std::string address;  // IPv4 or IPv6 text; anything else fails the probe
  int port = 0;
  // The request is written in pieces of these sizes, the rest last, each its
  // own segment 2 ms after the one before.
  std::vector<std::size_t> split;
  // The request is written one byte per write instead, 0.2 ms apart.
  bool bytewise = false;
  // The time is taken from the last piece's write instead of the first's, so
  // it holds only what waits on the last piece.
  bool from_last_piece = false;
  // The longest wait for each send and for the answer's first byte.
  int timeout_ms = 1000;
};

// Connects to `target`, sends `request` and waits for the server's first byte
// or the connection's end. `micros` is the time from the first request byte
// sent (or the last piece, with `from_last_piece`) to that outcome; it is left
// alone when the connection failed.
ProbeOutcome probe_connection(const ProbeTarget& target, std::span<const std::uint8_t> request,
                              double& micros);

// One piece of a request sent by hand: its bytes [from, to).
struct RawPiece {
  std::size_t from;
  std::size_t to;
};

// As probe_connection, over a TCP connection made by hand through raw
// sockets from `source_port`, so its segments go in any order: after the
// handshake each piece of `pieces` is sent as one segment, 0.1 ms apart, and
// sending stops at a reset; the connection ends with a reset that carries
// ACK. The kernel answers the server's segments with resets of its own,
// without ACK, which must be dropped (a firewall rule on segments from
// `source_port` with RST set and ACK clear). Needs CAP_NET_RAW.
ProbeOutcome probe_raw_pieces(const ProbeTarget& target, std::span<const std::uint8_t> request,
                              const std::vector<RawPiece>& pieces, std::uint16_t source_port,
                              double& micros);

// Listens on `port` on every address, IPv4 and IPv6, and answers the first
// request of each connection, once it is whole (a TLS record, an HTTP head, or
// any first bytes that are neither), with a short HTTP response before
// closing it; a connection open for 2 s is closed unanswered. Runs until SIGTERM or
// SIGINT, or for `max_seconds`; returns 0 then, 1 when it cannot listen.
int serve_first_bytes(int port, int max_seconds);

// Accepts one TCP connection on a loopback port of the system's choosing,
// calling `on_listening` with the port once the socket listens, and fills
// `flight` with the client's first flight: every byte it sends until it is
// silent for half a second or closes, 64 KiB at most. False, with `error`
// naming the failed step, when no client came within 10 s or a call failed.
bool capture_first_flight(const std::function<bool(int port)>& on_listening,
                          std::vector<char>& flight, std::string& error);

}  // namespace platform::linux_backend
