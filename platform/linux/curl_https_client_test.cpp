#include "platform/linux/curl_https_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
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

// A TLS server on a loopback port: it reads one request per connection and
// answers with what `answer` makes of the request's text, or, when that is
// empty, holds the connection open without answering.
class TlsServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  TlsServer(const std::string& certificate, const std::string& key, Answer answer)
      : answer_(std::move(answer)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    context_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("the test server's certificate cannot be loaded");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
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
  void serve() {
    while (!stopping_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      SSL* tls = SSL_new(context_);
      SSL_set_fd(tls, connection);
      if (SSL_accept(tls) == 1) {
        const std::string reply = answer_(read_request(tls));
        if (reply.empty()) {
          while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
          SSL_write(tls, reply.data(), static_cast<int>(reply.size()));
          SSL_shutdown(tls);
        }
      }
      SSL_free(tls);
      ::close(connection);
    }
  }

  // The request's head and as much body as its Content-Length announces.
  static std::string read_request(SSL* tls) {
    std::string request;
    char buffer[4096];
    while (true) {
      const std::size_t head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t body_length = 0;
        const std::size_t field = request.find("Content-Length: ");
        if (field != std::string::npos && field < head_end) {
          body_length = std::stoul(request.substr(field + 16));
        }
        if (request.size() >= head_end + 4 + body_length) return request;
      }
      const int got = SSL_read(tls, buffer, sizeof buffer);
      if (got <= 0) return request;
      request.append(buffer, static_cast<std::size_t>(got));
    }
  }

  Answer answer_;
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

TEST(CurlHttpsClient, UnusableExtraAuthorityFileIsRefusedAtConstruction) {
  testing::TempFolder folder;
  EXPECT_THROW(CurlHttpsClient(trusting(folder.file("missing.pem"))), std::runtime_error);
  ASSERT_EQ(std::system(("echo not a certificate > " + folder.file("text.pem")).c_str()), 0);
  EXPECT_THROW(CurlHttpsClient(trusting(folder.file("text.pem"))), std::runtime_error);
}

}  // namespace
}  // namespace platform::linux_backend
