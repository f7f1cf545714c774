#include "tools/cloud/gateway.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "tools/cloud/gateway_impl.h"

namespace cloud {
namespace {

using nlohmann::json;

}  // namespace

Gateway::Impl::Impl(GatewayConfig c)
    : config(std::move(c)),
      lifetime_seconds(config.id_token_lifetime_seconds),
      random(std::random_device{}()) {}

std::string Gateway::Impl::documents_root() const {
  return "/v1/projects/" + config.project + "/databases/(default)/documents";
}

httplib::Client Gateway::Impl::emulator() const {
  httplib::Client client(config.emulator_host, config.emulator_port);
  client.set_url_encode(false);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  client.set_write_timeout(30);
  return client;
}

void Gateway::Impl::send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

std::string Gateway::Impl::query_of(const httplib::Request& req) {
  const std::size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

void Gateway::Impl::install_handlers() {
  install_public_handlers();
  install_control_handlers();
}

Gateway::Gateway(GatewayConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Gateway::~Gateway() { stop(); }

void Gateway::start() {
  Impl& i = *impl_;
  i.server =
      std::make_unique<httplib::SSLServer>(i.config.cert_file.c_str(), i.config.key_file.c_str());
  if (!i.server->is_valid()) {
    throw std::runtime_error("cannot load the certificate " + i.config.cert_file + " or key " +
                             i.config.key_file);
  }
  // Like the real services, keep a client's connection for many requests, so
  // a sync pass does not pay a TLS handshake every few calls.
  i.server->set_keep_alive_max_count(100000);
  i.server->set_keep_alive_timeout(300);
  i.install_handlers();
  const auto bind = [](httplib::Server& s, const std::string& host, int port) {
    if (port == 0) return s.bind_to_any_port(host);
    return s.bind_to_port(host, port) ? port : -1;
  };
  i.port = bind(*i.server, i.config.host, i.config.port);
  if (i.port <= 0) {
    throw std::runtime_error("cannot bind " + i.config.host + ":" + std::to_string(i.config.port));
  }
  i.control_port = bind(i.control, "127.0.0.1", i.config.control_port);
  if (i.control_port <= 0) {
    throw std::runtime_error("cannot bind the control port " +
                             std::to_string(i.config.control_port));
  }
  i.server_thread = std::thread([&i] { i.server->listen_after_bind(); });
  i.control_thread = std::thread([&i] { i.control.listen_after_bind(); });
}

void Gateway::stop() {
  Impl& i = *impl_;
  if (i.server) i.server->stop();
  i.control.stop();
  wait();
}

void Gateway::wait() {
  Impl& i = *impl_;
  if (i.server_thread.joinable()) i.server_thread.join();
  if (i.control_thread.joinable()) i.control_thread.join();
}

int Gateway::port() const { return impl_->port; }
int Gateway::control_port() const { return impl_->control_port; }

}  // namespace cloud
