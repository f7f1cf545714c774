// `cloud-gateway`: the local cloud's HTTPS gateway in front of a Firestore
// emulator (see gateway.h). Prints one "ready" line with both addresses once
// it accepts connections, then serves until it is killed.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cloud/gateway.h"

namespace {

constexpr const char* kUsage =
    "usage: cloud-gateway --cert FILE --key FILE --emulator HOST:PORT\n"
    "                     [--host ADDRESS] [--port N] [--control-port N]\n"
    "                     [--project ID] [--api-key KEY] [--lifetime SECONDS]\n"
    "Ports 0 (the default) take any free port; the ready line reports them.\n";

int parse_port(const std::string& text) {
  std::size_t used = 0;
  const int port = std::stoi(text, &used);
  if (used != text.size() || port < 0 || port > 65535) {
    throw std::invalid_argument("not a port: " + text);
  }
  return port;
}

cloud::GatewayConfig parse(const std::vector<std::string>& args) {
  cloud::GatewayConfig config;
  config.emulator_port = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) throw std::invalid_argument("missing value after " + flag);
    const std::string& value = args[++i];
    if (flag == "--cert") {
      config.cert_file = value;
    } else if (flag == "--key") {
      config.key_file = value;
    } else if (flag == "--emulator") {
      const std::size_t colon = value.rfind(':');
      if (colon == std::string::npos) throw std::invalid_argument("--emulator needs HOST:PORT");
      config.emulator_host = value.substr(0, colon);
      config.emulator_port = parse_port(value.substr(colon + 1));
    } else if (flag == "--host") {
      config.host = value;
    } else if (flag == "--port") {
      config.port = parse_port(value);
    } else if (flag == "--control-port") {
      config.control_port = parse_port(value);
    } else if (flag == "--project") {
      config.project = value;
    } else if (flag == "--api-key") {
      config.api_key = value;
    } else if (flag == "--lifetime") {
      config.id_token_lifetime_seconds = std::stoll(value);
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  if (config.cert_file.empty() || config.key_file.empty()) {
    throw std::invalid_argument("--cert and --key are required");
  }
  if (config.emulator_port == 0) throw std::invalid_argument("--emulator HOST:PORT is required");
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  cloud::GatewayConfig config;
  try {
    config = parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "cloud-gateway: " << e.what() << "\n" << kUsage;
    return 2;
  }
  cloud::Gateway gateway(config);
  try {
    gateway.start();
  } catch (const std::exception& e) {
    std::cerr << "cloud-gateway: " << e.what() << "\n";
    return 1;
  }
  std::cout << "cloud-gateway ready https://" << config.host << ":" << gateway.port()
            << " control http://127.0.0.1:" << gateway.control_port() << std::endl;
  gateway.wait();
  return 0;
}
