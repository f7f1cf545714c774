// Accepts one TCP connection on a loopback port of the system's choosing and
// saves the client's first flight: every byte it sends before it waits for an
// answer, taken as the bytes received until it is silent for half a second or
// closes. The port is written to PORT_FILE once the socket listens.
//
// Usage: first_flight_listener PORT_FILE OUT_FILE
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/tcp_probe.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT_FILE OUT_FILE\n", argv[0]);
    return 2;
  }
  const std::string port_file = argv[1];
  std::vector<char> flight;
  std::string error;
  const bool captured = platform::linux_backend::capture_first_flight(
      [&](int port) {
        // Written whole under another name first, so a reader never sees half a port.
        const std::string temporary = port_file + ".tmp";
        std::ofstream(temporary) << port << '\n';
        return std::rename(temporary.c_str(), port_file.c_str()) == 0;
      },
      flight, error);
  if (!captured) {
    std::fprintf(stderr, "first_flight_listener: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(flight.data(), static_cast<std::streamsize>(flight.size()));
  if (!out) {
    std::perror("write");
    return 1;
  }
  return 0;
}
