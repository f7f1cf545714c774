#include "platform/linux/curl_https_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/testing/temp_folder.h"

namespace platform::linux_backend {
namespace {

// Test certificate authorities and server certificates, made once with the
// openssl tool: "ca-a" and "ca-b" each sign a certificate for localhost and
// 127.0.0.1; "ca-a" also signs one for another host name only.
class Certificates {
 public:
  Certificates() {
    make_authority("ca-a");
    make_authority("ca-b");
    make_server("ca-a", "server-a", "subjectAltName=DNS:localhost,IP:127.0.0.1");
    make_server("ca-b", "server-b", "subjectAltName=DNS:localhost,IP:127.0.0.1");
    make_server("ca-a", "elsewhere", "subjectAltName=DNS:elsewhere.test");
  }
  std::string pem(const std::string& name) const { return folder_.file(name + ".pem"); }
  std::string key(const std::string& name) const { return folder_.file(name + ".key"); }

 private:
  void run(const std::string& command) const {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("failed: " + command);
    }
  }
  void make_authority(const std::string& name) const {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "'/CN=Test " +
        name + "' -keyout " + key(name) + " -out " + pem(name));
  }
  void make_server(const std::string& authority, const std::string& name,
                   const std::string& names) const {
    const std::string request = folder_.file(name + ".csr");
    const std::string extensions = folder_.file(name + ".ext");
    std::ofstream(extensions) << names << "\n";
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name +
        "' -keyout " + key(name) + " -out " + request);
    run("openssl x509 -req -days 2 -in " + request + " -CA " + pem(authority) + " -CAkey " +
        key(authority) + " -CAcreateserial -out " + pem(name) + " -extfile " + extensions);
  }

  testing::TempFolder folder_;
};

const Certificates& certificates() {
  static const Certificates made;
  return made;
}

// One accepted TLS connection, as a test server's handler sees it.
class Peer {
 public:
  Peer(SSL* tls, const std::atomic<bool>& stopping) : tls_(tls), stopping_(stopping) {}

  // The request's head and as much body as its Content-Length announces;
  // after each `burst` bytes read, a `pause`.
  std::string read_request(std::size_t burst = SIZE_MAX,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    std::string request;
    std::size_t length = SIZE_MAX;  // known once the head is in
    std::string buffer(64 * 1024, '\0');
    std::size_t since_pause = 0;
    while (request.size() < length) {
      if (since_pause >= burst) {
        std::this_thread::sleep_for(pause);
        since_pause = 0;
      }
      const std::size_t wanted =
          std::min({buffer.size(), burst - since_pause, length - request.size()});
      const int got = SSL_read(tls_, buffer.data(), static_cast<int>(wanted));
      if (got <= 0) break;
      request.append(buffer.data(), static_cast<std::size_t>(got));
      since_pause += static_cast<std::size_t>(got);
      if (length != SIZE_MAX) continue;
      const std::size_t head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        length = head_end + 4;
        const std::size_t field = request.find("Content-Length: ");
        if (field != std::string::npos && field < head_end) {
          length += std::stoul(request.substr(field + 16));
        }
      }
    }
    return request;
  }
  // The first `count` bytes the client sends, or fewer if it goes.
  std::string read_bytes(std::size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
      const int got =
          SSL_read(tls_, buffer, static_cast<int>(std::min(sizeof buffer, count - bytes.size())));
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // False once the client has gone.
  bool write(const std::string& bytes) {
    return SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }
  // Keeps the connection open, sending nothing, until the server stops.
  void hold() const {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool stopping() const { return stopping_; }

 private:
  SSL* tls_;
  const std::atomic<bool>& stopping_;
};

// A TLS server on a loopback port that runs `handler` on each connection in
// turn, then closes it.
class TlsServer {
 public:
  using Handler = std::function<void(Peer&)>;
  // What to answer to a request's text; an empty answer holds the
  // connection open without answering.
  using Answer = std::function<std::string(const std::string& request)>;

  TlsServer(const std::string& certificate, const std::string& key, Answer answer)
      : TlsServer(certificate, key, answering(std::move(answer))) {}

  // `receive_buffer_bytes`, when not 0, fixes the kernel's receive buffer of
  // each connection.
  TlsServer(const std::string& certificate, const std::string& key, Handler handler,
            int receive_buffer_bytes = 0)
      : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    context_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("the test server's certificate cannot be loaded");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer_bytes != 0 &&
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes,
                     sizeof receive_buffer_bytes) != 0) {
      throw std::runtime_error("the test server's receive buffer cannot be set");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the test server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }

  std::string url(const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + "/path?q=1";
  }

 private:
  static Handler answering(Answer answer) {
    return [answer = std::move(answer)](Peer& peer) {
      const std::string reply = answer(peer.read_request());
      if (reply.empty()) {
        peer.hold();
      } else {
        peer.write(reply);
      }
    };
  }

  void serve() {
    while (!stopping_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      SSL* tls = SSL_new(context_);
      SSL_set_fd(tls, connection);
      if (SSL_accept(tls) == 1) {
        Peer peer(tls, stopping_);
        handler_(peer);
        SSL_shutdown(tls);
      }
      SSL_free(tls);
      ::close(connection);
    }
  }

  Handler handler_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// Answers 201 with the request's own text as the body.
std::string echo(const std::string& request) {
  return "HTTP/1.1 201 Created\r\nContent-Length: " + std::to_string(request.size()) +
         "\r\nConnection: close\r\n\r\n" + request;
}

CurlHttpsOptions trusting(const std::string& extra_ca, const std::string& system_ca = "") {
  CurlHttpsOptions options;
  options.extra_ca_file = extra_ca;
  options.system_ca_file = system_ca;
  return options;
}

TEST(CurlHttpsClient, SendsMethodHeadersAndBodyAndReturnsAnyStatus) {
  const Certificates& certs = certificates();
  TlsServer server(certs.pem("server-a"), certs.key("server-a"), echo);
  CurlHttpsClient client(trusting(certs.pem("ca-a")));

  const std::string body(5000, 'x');  // large enough for curl to think of 100-continue
  HttpsResponse response;
  const Status sent = client.send({"PATCH",
                                   server.url(),
                                   {{"Authorization", "Bearer t"}, {"Content-Type", "text/plain"}},
                                   body},
                                  response);
  ASSERT_TRUE(sent.is_ok()) << sent.message();
  EXPECT_EQ(response.status, 201);
  EXPECT_TRUE(response.body.starts_with("PATCH /path?q=1 HTTP/1.1\r\n")) << response.body;
  EXPECT_NE(response.body.find("\r\nAuthorization: Bearer t\r\n"), std::string::npos);
  EXPECT_EQ(response.body.find("Expect:"), std::string::npos);
  EXPECT_TRUE(response.body.ends_with("\r\n\r\n" + body));

  TlsServer missing(certs.pem("server-a"), certs.key("server-a"), [](const std::string&) {
    return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone");
  });
  ASSERT_TRUE(client.send({"GET", missing.url("localhost"), {}, ""}, response).is_ok());
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "gone");
}

TEST(CurlHttpsClient, ServerCertificatesAreAlwaysVerified) {
  const Certificates& certs = certificates();
  TlsServer server_a(certs.pem("server-a"), certs.key("server-a"), echo);
  TlsServer server_b(certs.pem("server-b"), certs.key("server-b"), echo);
  TlsServer elsewhere(certs.pem("elsewhere"), certs.key("elsewhere"), echo);
  HttpsResponse response;

  CurlHttpsClient system_trust;
  const Status untrusted = system_trust.send({"GET", server_a.url(), {}, ""}, response);
  EXPECT_FALSE(untrusted.is_ok());
  EXPECT_NE(untrusted.message().find("certificate"), std::string::npos) << untrusted.message();

  // The extra authority is added to the system's (here ca-a), not put in its place.
  CurlHttpsClient both(trusting(certs.pem("ca-b"), certs.pem("ca-a")));
  EXPECT_TRUE(both.send({"GET", server_a.url(), {}, ""}, response).is_ok());
  EXPECT_TRUE(both.send({"GET", server_b.url(), {}, ""}, response).is_ok());

  const Status wrong_name = both.send({"GET", elsewhere.url(), {}, ""}, response);
  EXPECT_FALSE(wrong_name.is_ok()) << "a trusted certificate for another host name";

  const Status plain = both.send({"GET", "http://127.0.0.1:1/", {}, ""}, response);
  EXPECT_FALSE(plain.is_ok()) << "plain HTTP is refused";
}

TEST(CurlHttpsClient, TransportFailuresAreReadableAndQuick) {
  const Certificates& certs = certificates();
  CurlHttpsOptions quick = trusting(certs.pem("ca-a"));
  quick.connect_timeout_seconds = 1;
  quick.response_wait_seconds = 1;
  CurlHttpsClient client(quick);
  HttpsResponse response;

  const Status refused = client.send({"GET", "https://127.0.0.1:1/", {}, ""}, response);
  EXPECT_FALSE(refused.is_ok());
  EXPECT_NE(refused.message().find("connect"), std::string::npos) << refused.message();

  TlsServer silent(certs.pem("server-a"), certs.key("server-a"),
                   [](const std::string&) { return std::string(); });
  const auto start = std::chrono::steady_clock::now();
  const Status stalled = client.send({"POST", silent.url(), {}, "{}"}, response);
  EXPECT_FALSE(stalled.is_ok());
  EXPECT_NE(stalled.message().find("Timeout"), std::string::npos) << stalled.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Limits short enough for tests: 1 s without a byte, 5 s for a whole call.
CurlHttpsOptions short_limits() {
  CurlHttpsOptions options = trusting(certificates().pem("ca-a"));
  options.response_wait_seconds = 1;
  options.call_timeout_seconds = 5;
  return options;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CurlHttpsClient, ASilentServerFailsTheCallOneWaitAfterItsLastByte) {
  struct Case {
    const char* name;
    TlsServer::Handler handler;
  };
  const Case cases[] = {
      {"nothing after the request",
       [](Peer& peer) {
         peer.read_request();
         peer.hold();
       }},
      {"silent after part of the answer",
       [](Peer& peer) {
         peer.read_request();
         peer.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome of it");
         peer.hold();
       }},
      {"silent in the middle of the head",
       [](Peer& peer) {
         peer.read_request();
         peer.write("HTTP/1.1 200 OK\r\nContent-");
         peer.hold();
       }},
  };
  const Certificates& certs = certificates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(certs.pem("server-a"), certs.key("server-a"), c.handler);
    CurlHttpsClient client(short_limits());
    HttpsResponse response;
    const auto start = std::chrono::steady_clock::now();
    const Status sent = client.send({"POST", server.url(), {}, "{}"}, response);
    EXPECT_EQ(sent.message(), "Timeout was reached: 1 s without a byte to or from the server");
    EXPECT_GE(seconds_since(start), 1.0) << "never before the wait is over";
  }
}

TEST(CurlHttpsClient, AServerTricklingItsAnswerIsCutOffAtTheWholeCallLimit) {
  const Certificates& certs = certificates();
  // A byte every 0.2 s: never a whole wait of 2 s without one.
  TlsServer server(certs.pem("server-a"), certs.key("server-a"), [](Peer& peer) {
    peer.read_request();
    if (!peer.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
    while (!peer.stopping() && peer.write("x")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  CurlHttpsOptions options = short_limits();
  options.response_wait_seconds = 2;
  options.call_timeout_seconds = 4;
  CurlHttpsClient client(options);
  HttpsResponse response;
  const auto start = std::chrono::steady_clock::now();
  const Status sent = client.send({"GET", server.url(), {}, ""}, response);
  EXPECT_EQ(sent.message(), "Timeout was reached: the call took longer than 4 s");
  EXPECT_GE(seconds_since(start), 4.0);
}

TEST(CurlHttpsClient, AnUploadThatKeepsMovingIsNoStallAndOneThatStopsIs) {
  const Certificates& certs = certificates();
  // A receive buffer the kernel does not grow, so a slow reader slows the
  // client's sending.
  constexpr int RECEIVE_BUFFER_BYTES = 256 * 1024;
  // 16 MiB taken 512 KiB at a time, 100 ms apart: the upload takes over 3 s,
  // longer than the 2 s wait, while the client's sending never stops for long.
  const std::string body(16 * 1024 * 1024, 'u');
  TlsServer slow_reader(
      certs.pem("server-a"), certs.key("server-a"),
      [&](Peer& peer) {
        const std::string request = peer.read_request(512 * 1024, std::chrono::milliseconds(100));
        peer.write(request.ends_with(body)
                       ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
                       : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      },
      RECEIVE_BUFFER_BYTES);
  CurlHttpsOptions options = short_limits();
  options.response_wait_seconds = 2;
  options.call_timeout_seconds = 60;
  CurlHttpsClient client(options);
  HttpsResponse response;
  auto start = std::chrono::steady_clock::now();
  const Status moving = client.send({"PATCH", slow_reader.url(), {}, body}, response);
  ASSERT_TRUE(moving.is_ok()) << moving.message();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  EXPECT_GE(seconds_since(start), 3.0) << "the upload was too quick to show anything";

  // A server that stops reading part of the way through the body.
  TlsServer stops_reading(
      certs.pem("server-a"), certs.key("server-a"),
      [](Peer& peer) {
        peer.read_bytes(256 * 1024);
        peer.hold();
      },
      RECEIVE_BUFFER_BYTES);
  start = std::chrono::steady_clock::now();
  const Status stopped = client.send({"PATCH", stops_reading.url(), {}, body}, response);
  EXPECT_EQ(stopped.message(), "Timeout was reached: 2 s without a byte to or from the server");
  EXPECT_GE(seconds_since(start), 2.0);
}

TEST(CurlHttpsClient, ResponseBodiesAreCappedAsAnnouncedAndAsReceived) {
  constexpr std::size_t CAP = 1000;
  struct Case {
    const char* name;
    std::string answer;
    bool accepted;
  };
  const std::string at_cap(CAP, 'a');
  const Case cases[] = {
      {"exactly the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + at_cap, true},
      {"announced over the cap, refused before it comes",
       "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n" + at_cap, false},
      {"chunked, growing past the cap",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n" + std::string(600, 'c') +
           "\r\n191\r\n" + std::string(401, 'c') + "\r\n0\r\n\r\n",
       false},
      {"without a length, read to the close",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + at_cap + "z", false},
      {"an error answer is capped too",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n" + at_cap + "z", false},
  };
  const Certificates& certs = certificates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(certs.pem("server-a"), certs.key("server-a"),
                     [&](const std::string&) { return c.answer; });
    CurlHttpsOptions options = short_limits();
    options.max_body_bytes = CAP;
    CurlHttpsClient client(options);
    HttpsResponse response;
    const Status sent = client.send({"GET", server.url(), {}, ""}, response);
    if (c.accepted) {
      ASSERT_TRUE(sent.is_ok()) << sent.message();
      EXPECT_EQ(response.body, at_cap);
    } else {
      EXPECT_EQ(sent.message(), "the response body is larger than 1000 bytes");
    }
  }
}

TEST(CurlHttpsClient, UnusableExtraAuthorityFileIsRefusedAtConstruction) {
  testing::TempFolder folder;
  EXPECT_THROW(CurlHttpsClient(trusting(folder.file("missing.pem"))), std::runtime_error);
  ASSERT_EQ(std::system(("echo not a certificate > " + folder.file("text.pem")).c_str()), 0);
  EXPECT_THROW(CurlHttpsClient(trusting(folder.file("text.pem"))), std::runtime_error);
}

}  // namespace
}  // namespace platform::linux_backend
