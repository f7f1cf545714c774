// The local cloud's HTTPS gateway: it stands for the device-token function,
// the custom-token sign-in, the token refresh and the access rules, in front
// of a Firestore emulator, and offers a plain-HTTP control API on loopback for
// tests (reset, request record, token lifetime, revocation, injected failures
// and panel writes).
#pragma once

#include <memory>
#include <string>

namespace cloud {

inline constexpr const char* kDefaultProject = "parental-test";
// 39 characters, shaped like a web API key.
inline constexpr const char* kDefaultApiKey = "AIzaSyLocalCloudTestKey-000000000000000";

struct GatewayConfig {
  std::string host = "127.0.0.1";
  int port = 0;          // 0: any free port
  int control_port = 0;  // 0: any free port; always bound to 127.0.0.1
  std::string cert_file;
  std::string key_file;
  std::string emulator_host = "127.0.0.1";
  int emulator_port = 8080;
  std::string project = kDefaultProject;
  std::string api_key = kDefaultApiKey;
  long long id_token_lifetime_seconds = 3600;
};

class Gateway {
 public:
  explicit Gateway(GatewayConfig config);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Binds both ports and starts serving; throws std::runtime_error when the
  // certificate cannot be loaded or a port cannot be bound.
  void start();
  // Stops both servers and joins their threads; safe to call twice.
  void stop();
  // Blocks until both servers have stopped.
  void wait();

  int port() const;
  int control_port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cloud
