// The simulated PC has no network: every HTTPS request fails as a server
// that cannot be reached would, and nothing is sent anywhere.
#pragma once

#include "platform/https_client.h"

namespace platform::sim {

class SimHttpsClient final : public HttpsClient {
 public:
  Status send(const HttpsRequest&, HttpsResponse&) override {
    return Status::failure("o PC simulado não tem rede");
  }
};

}  // namespace platform::sim
