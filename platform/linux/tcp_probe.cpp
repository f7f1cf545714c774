#include "platform/linux/tcp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    ssize_t n = 1;
    for (std::size_t i = 0; n > 0 && sent < request.size(); ++i) {
      const std::size_t piece = i < target.split.size() ? target.split[i] : request.size();
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::size_t length = std::min(piece, request.size() - sent);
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
        if (::recv(open[i].fd, buffer, sizeof buffer, 0) > 0) {
          (void)::send(open[i].fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
        }
        ::close(open[i].fd);
      } else if (now - open[i].since > std::chrono::seconds(2)) {
        ::close(open[i].fd);
      } else {
        still.push_back(open[i]);
      }
    }
    open = std::move(still);
    if (fds[0].revents != 0) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        open.push_back({fd, now});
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
