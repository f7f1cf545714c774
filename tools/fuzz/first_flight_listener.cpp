// Accepts one TCP connection on a loopback port of the system's choosing and
// saves the client's first flight: every byte it sends before it waits for an
// answer, taken as the bytes received until it is silent for half a second or
// closes. The port is written to PORT_FILE once the socket listens.
//
// Usage: first_flight_listener PORT_FILE OUT_FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kAcceptTimeoutMs = 10000;
constexpr int kSilenceMs = 500;
constexpr std::size_t kMaxBytes = 1 << 16;

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT_FILE OUT_FILE\n", argv[0]);
    return 2;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail("bind");
  }
  if (listen(listener, 1) != 0) return fail("listen");
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail("getsockname");
  }
  {
    // Written whole under another name first, so a reader never sees half a port.
    const std::string temporary = std::string(argv[1]) + ".tmp";
    std::ofstream(temporary) << ntohs(address.sin_port) << '\n';
    if (std::rename(temporary.c_str(), argv[1]) != 0) return fail("rename");
  }

  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, kAcceptTimeoutMs) != 1) {
    std::fprintf(stderr, "no client connected within %d ms\n", kAcceptTimeoutMs);
    return 1;
  }
  const int client = accept(listener, nullptr, nullptr);
  if (client < 0) return fail("accept");

  std::vector<char> received;
  char chunk[4096];
  pollfd reading{client, POLLIN, 0};
  while (received.size() < kMaxBytes && poll(&reading, 1, kSilenceMs) == 1) {
    const ssize_t got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    received.insert(received.end(), chunk, chunk + got);
  }
  close(client);
  close(listener);

  std::ofstream out(argv[2], std::ios::binary);
  out.write(received.data(), static_cast<std::streamsize>(received.size()));
  return out ? 0 : fail("write");
}
