#include "platform/linux/tcp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/big_endian.h"
#include "platform/packet_headers.h"

namespace platform::linux_backend {
namespace {

volatile std::sig_atomic_t stop_serving = 0;
extern "C" void on_stop(int) { stop_serving = 1; }

}  // namespace

ProbeOutcome probe_connection(const ProbeTarget& target, std::span<const std::uint8_t> request,
                              double& micros) {
  sockaddr_storage to{};
  socklen_t to_length = 0;
  auto& v4 = reinterpret_cast<sockaddr_in&>(to);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
  if (::inet_pton(AF_INET, target.address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(target.port));
    to_length = sizeof v4;
  } else if (::inet_pton(AF_INET6, target.address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(target.port));
    to_length = sizeof v6;
  } else {
    return ProbeOutcome::kFailed;
  }
  const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ProbeOutcome::kFailed;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval timeout{target.timeout_ms / 1000, (target.timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ProbeOutcome outcome = ProbeOutcome::kFailed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), to_length) == 0) {
    auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    ssize_t n = 1;
    for (std::size_t i = 0; n > 0 && sent < request.size(); ++i) {
      std::size_t piece = i < target.split.size() ? target.split[i] : request.size();
      if (target.bytewise) piece = 1;
      if (i > 0) {
        std::this_thread::sleep_for(target.bytewise ? std::chrono::microseconds(200)
                                                    : std::chrono::microseconds(2000));
      }
      const std::size_t length = std::min(piece, request.size() - sent);
      if (target.from_last_piece && sent + length == request.size()) {
        start = std::chrono::steady_clock::now();
      }
      n = ::send(fd, request.data() + sent, length, MSG_NOSIGNAL);
      sent += length;
    }
    char byte;
    if (n > 0) n = ::recv(fd, &byte, 1, 0);  // a reset met while sending ends the wait too
    const int error = errno;
    micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (n > 0) {
      outcome = ProbeOutcome::kResponse;
    } else if (n == 0) {
      outcome = ProbeOutcome::kClosed;
    } else if (error == ECONNRESET || error == EPIPE) {
      outcome = ProbeOutcome::kReset;
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
      outcome = ProbeOutcome::kTimeout;
    }
  }
  ::close(fd);
  return outcome;
}

namespace {

// The local and remote ends of a connection made by hand.
struct RawEnds {
  sockaddr_storage remote{};
  socklen_t remote_length = 0;
  std::array<std::uint8_t, 16> local_address{};
  std::array<std::uint8_t, 16> remote_address{};
  bool ipv6 = false;
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
};

void put16(std::vector<std::uint8_t>& b, std::uint32_t value) {
  b.push_back(static_cast<std::uint8_t>(value >> 8));
  b.push_back(static_cast<std::uint8_t>(value));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t value) {
  put16(b, value >> 16);
  put16(b, value & 0xFFFF);
}

std::vector<std::uint8_t> raw_segment(const RawEnds& ends, std::uint32_t sequence,
                                      std::uint32_t acknowledgement, std::uint8_t flags,
                                      std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> tcp;
  put16(tcp, ends.local_port);
  put16(tcp, ends.remote_port);
  put32(tcp, sequence);
  put32(tcp, acknowledgement);
  tcp.push_back(5 << 4);
  tcp.push_back(flags);
  put16(tcp, 65535);  // window
  put16(tcp, 0);      // checksum
  put16(tcp, 0);      // urgent pointer
  tcp.insert(tcp.end(), payload.begin(), payload.end());
  std::vector<std::uint8_t> b;
  const std::size_t address_length = ends.ipv6 ? 16 : 4;
  if (ends.ipv6) {
    put32(b, 0x60000000);
    put16(b, static_cast<std::uint32_t>(tcp.size()));
    b.push_back(IPPROTO_TCP);
    b.push_back(64);
  } else {
    b.push_back(0x45);
    b.push_back(0);
    put16(b, static_cast<std::uint32_t>(20 + tcp.size()));
    put16(b, 0);
    put16(b, 0x4000);
    b.push_back(64);
    b.push_back(IPPROTO_TCP);
    put16(b, 0);
  }
  b.insert(b.end(), ends.local_address.begin(), ends.local_address.begin() + address_length);
  b.insert(b.end(), ends.remote_address.begin(), ends.remote_address.begin() + address_length);
  b.insert(b.end(), tcp.begin(), tcp.end());
  calc_checksums(b);
  return b;
}

struct Arrival {
  std::uint8_t flags = 0;
  std::uint32_t sequence = 0;
  std::size_t payload_length = 0;
};

// The next segment of the connection from the remote end, within `timeout_ms`.
std::optional<Arrival> next_arrival(int fd, const RawEnds& ends, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::uint8_t buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(std::max<long long>(left, 0))) != 1) {
      return std::nullopt;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) continue;
    // IPv4 raw sockets hand over the IP header, IPv6 ones only what follows it.
    std::size_t tcp = 0;
    if (!ends.ipv6) {
      if (n < 20) continue;
      tcp = std::size_t{buffer[0] & 0x0Fu} * 4;
      if (std::memcmp(buffer + 12, ends.remote_address.data(), 4) != 0) continue;
    }
    if (static_cast<std::size_t>(n) < tcp + 20) continue;
    const std::span<const std::uint8_t> b(buffer, static_cast<std::size_t>(n));
    if (read16(b, tcp) != ends.remote_port || read16(b, tcp + 2) != ends.local_port) continue;
    const std::size_t header = std::size_t{b[tcp + 12]} / 16 * 4;
    if (tcp + header > b.size()) continue;
    return Arrival{b[tcp + 13], read32(b, tcp + 4), b.size() - tcp - header};
  }
}

}  // namespace

ProbeOutcome probe_raw_pieces(const ProbeTarget& target, std::span<const std::uint8_t> request,
                              const std::vector<RawPiece>& pieces, std::uint16_t source_port,
                              double& micros) {
  RawEnds ends;
  ends.local_port = source_port;
  ends.remote_port = static_cast<std::uint16_t>(target.port);
  auto& v4 = reinterpret_cast<sockaddr_in&>(ends.remote);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(ends.remote);
  if (::inet_pton(AF_INET, target.address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(ends.remote_port);
    ends.remote_length = sizeof v4;
    std::memcpy(ends.remote_address.data(), &v4.sin_addr, 4);
  } else if (::inet_pton(AF_INET6, target.address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(ends.remote_port);
    ends.remote_length = sizeof v6;
    ends.ipv6 = true;
    std::memcpy(ends.remote_address.data(), &v6.sin6_addr, 16);
  } else {
    return ProbeOutcome::kFailed;
  }
  const int family = ends.ipv6 ? AF_INET6 : AF_INET;
  // The local address the route to the server takes.
  {
    const int route = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    const bool found =
        route >= 0 &&
        ::connect(route, reinterpret_cast<const sockaddr*>(&ends.remote), ends.remote_length) ==
            0 &&
        ::getsockname(route, reinterpret_cast<sockaddr*>(&local), &local_length) == 0;
    if (route >= 0) ::close(route);
    if (!found) return ProbeOutcome::kFailed;
    if (ends.ipv6) {
      std::memcpy(ends.local_address.data(), &reinterpret_cast<sockaddr_in6&>(local).sin6_addr, 16);
    } else {
      std::memcpy(ends.local_address.data(), &reinterpret_cast<sockaddr_in&>(local).sin_addr, 4);
    }
  }
  const int out = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  const int in = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_TCP);
  const auto close_both = [&] {
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
  };
  if (out < 0 || in < 0) {
    close_both();
    return ProbeOutcome::kFailed;
  }
  // A raw IPv6 socket takes the port field of its destination for a protocol.
  sockaddr_storage to = ends.remote;
  if (ends.ipv6) {
    reinterpret_cast<sockaddr_in6&>(to).sin6_port = 0;
  } else {
    reinterpret_cast<sockaddr_in&>(to).sin_port = 0;
  }
  const auto send_segment = [&](std::uint32_t sequence, std::uint32_t acknowledgement,
                                std::uint8_t flags, std::span<const std::uint8_t> payload) {
    const auto bytes = raw_segment(ends, sequence, acknowledgement, flags, payload);
    return ::sendto(out, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    ends.remote_length) == static_cast<ssize_t>(bytes.size());
  };
  constexpr std::uint8_t kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10;
  const std::uint32_t first = static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u);
  std::optional<Arrival> answer;
  if (send_segment(first, 0, kSyn, {})) answer = next_arrival(in, ends, target.timeout_ms);
  if (!answer || (answer->flags & (kSyn | kAck)) != (kSyn | kAck)) {
    close_both();
    return ProbeOutcome::kFailed;
  }
  const std::uint32_t acknowledgement = answer->sequence + 1;
  send_segment(first + 1, acknowledgement, kAck, {});

  ProbeOutcome outcome = ProbeOutcome::kTimeout;
  const auto start = std::chrono::steady_clock::now();
  const auto judge = [&](int timeout_ms) {
    for (;;) {
      const auto arrival = next_arrival(in, ends, timeout_ms);
      if (!arrival) return false;
      if ((arrival->flags & kRst) != 0) {
        outcome = ProbeOutcome::kReset;
        return true;
      }
      if (arrival->payload_length > 0) {
        outcome = ProbeOutcome::kResponse;
        return true;
      }
    }
  };
  bool ended = false;
  for (const RawPiece& piece : pieces) {
    const std::size_t to = std::min(piece.to, request.size());
    if (piece.from >= to) continue;
    send_segment(first + 1 + static_cast<std::uint32_t>(piece.from), acknowledgement, kAck | kPsh,
                 request.subspan(piece.from, to - piece.from));
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if ((ended = judge(0))) break;
  }
  if (!ended) judge(target.timeout_ms);
  micros =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // With ACK set, unlike the kernel's resets that the firewall rule drops.
  send_segment(first + 1 + static_cast<std::uint32_t>(request.size()), acknowledgement, kRst | kAck,
               {});
  close_both();
  return outcome;
}

int serve_first_bytes(int port, int max_seconds) {
  std::signal(SIGTERM, on_stop);
  std::signal(SIGINT, on_stop);
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  const int off = 0;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_port = htons(static_cast<std::uint16_t>(port));
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::listen(listener, 512) != 0) {
    std::perror("connect-probe: listen");
    return 1;
  }
  static const char kReply[] =
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n";
  using Clock = std::chrono::steady_clock;
  struct Open {
    int fd;
    Clock::time_point since;
    std::string received;
  };
  // A server answers a request once it is whole, not its first piece.
  const auto whole = [](const std::string& b) {
    if (b.empty() || b.size() >= 65536) return !b.empty();
    if (b[0] == 22) {
      return b.size() >= 5 && b.size() >= 5 + (std::size_t{static_cast<std::uint8_t>(b[3])} << 8 |
                                               static_cast<std::uint8_t>(b[4]));
    }
    if (b[0] >= 'A' && b[0] <= 'Z') return b.find("\r\n\r\n") != std::string::npos;
    return true;
  };
  std::vector<Open> open;
  const auto deadline = Clock::now() + std::chrono::seconds(max_seconds);
  while (!stop_serving && Clock::now() < deadline) {
    std::vector<pollfd> fds = {{listener, POLLIN, 0}};
    for (const auto& c : open) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) return 1;
    const auto now = Clock::now();
    std::vector<Open> still;
    for (std::size_t i = 0; i < open.size(); ++i) {
      char buffer[65536];
      if (fds[i + 1].revents != 0) {
        const ssize_t got = ::recv(open[i].fd, buffer, sizeof buffer, 0);
        if (got > 0) open[i].received.append(buffer, static_cast<std::size_t>(got));
        if (got > 0 && !whole(open[i].received)) {
          still.push_back(std::move(open[i]));
          continue;
        }
        if (got > 0) (void)::send(open[i].fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
        ::close(open[i].fd);
      } else if (now - open[i].since > std::chrono::seconds(2)) {
        ::close(open[i].fd);
      } else {
        still.push_back(std::move(open[i]));
      }
    }
    open = std::move(still);
    if (fds[0].revents != 0) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        open.push_back({fd, now, {}});
      }
    }
  }
  for (const auto& c : open) ::close(c.fd);
  ::close(listener);
  return 0;
}

bool capture_first_flight(const std::function<bool(int port)>& on_listening,
                          std::vector<char>& flight, std::string& error) {
  constexpr int kAcceptTimeoutMs = 10000;
  constexpr int kSilenceMs = 500;
  constexpr std::size_t kMaxBytes = 1 << 16;
  const auto failed = [&](const char* step) {
    error = std::string(step) + ": " + std::strerror(errno);
    return false;
  };

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return failed("socket");
  const auto close_listener = [listener] { close(listener); };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const bool result = failed("listen");
    close_listener();
    return result;
  }
  if (!on_listening(ntohs(address.sin_port))) {
    error = "the port could not be announced";
    close_listener();
    return false;
  }

  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, kAcceptTimeoutMs) != 1) {
    error = "no client connected within " + std::to_string(kAcceptTimeoutMs) + " ms";
    close_listener();
    return false;
  }
  const int client = accept(listener, nullptr, nullptr);
  close_listener();
  if (client < 0) return failed("accept");

  flight.clear();
  char chunk[4096];
  pollfd reading{client, POLLIN, 0};
  while (flight.size() < kMaxBytes && poll(&reading, 1, kSilenceMs) == 1) {
    const ssize_t got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    flight.insert(flight.end(), chunk, chunk + got);
  }
  close(client);
  return true;
}

}  // namespace platform::linux_backend
