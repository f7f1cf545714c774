// HTTPS through libcurl (OpenSSL). Only https:// addresses, no redirects,
// peer and host-name verification always on. One connection cache per client,
// so calls to the same host reuse their connection; one thread at a time.
// The client drives each transfer itself and wakes at the next time limit,
// so every limit ends a call when it is reached, not up to a second later.
#pragma once

#include <memory>
#include <string>

#include "platform/https_client.h"

namespace platform::linux_backend {

struct CurlHttpsOptions {
  // A PEM file of certificate authorities trusted in addition to the
  // system's; empty: the system's alone.
  std::string extra_ca_file;
  // The system's PEM bundle; empty: the one libcurl was built with.
  std::string system_ca_file;
  // Connecting, TLS handshake included, may take this long.
  int connect_timeout_seconds = HTTPS_CONNECT_TIMEOUT_SECONDS;
  // Once connected, a call fails when this long passes without a byte of the
  // request sent or of the answer received (a byte of the body, or a whole
  // line of the head), measured on the monotonic clock.
  int response_wait_seconds = HTTPS_RESPONSE_WAIT_SECONDS;
  // A whole call, connecting included, fails when it takes longer.
  int call_timeout_seconds = HTTPS_CALL_TIMEOUT_SECONDS;
  // A call fails when the response body, as decoded, would grow past this,
  // or when the server announces a longer one.
  std::size_t max_body_bytes = HTTPS_MAX_BODY_BYTES;
};

class CurlHttpsClient final : public HttpsClient {
 public:
  // Throws std::runtime_error when `extra_ca_file` cannot be read or holds no
  // PEM certificate, so a wrong test setting shows at start and not as
  // certificate errors later.
  explicit CurlHttpsClient(CurlHttpsOptions options = {});
  ~CurlHttpsClient() override;
  CurlHttpsClient(const CurlHttpsClient&) = delete;
  CurlHttpsClient& operator=(const CurlHttpsClient&) = delete;

  Status send(const HttpsRequest& request, HttpsResponse& response) override;

 private:
  struct Handle;
  CurlHttpsOptions options_;
  std::unique_ptr<Handle> handle_;
  // The system's bundle followed by the extra authorities; empty when there
  // are no extra ones and libcurl's own trust applies.
  std::string trust_pem_;
};

}  // namespace platform::linux_backend
