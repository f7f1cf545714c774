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
    : config_(std::move(c)),
      lifetime_seconds_(config_.id_token_lifetime_seconds),
      random_(std::random_device{}()) {}

std::string Gateway::Impl::documents_root() const {
  return "/v1/projects/" + config_.project + "/databases/(default)/documents";
}

httplib::Client Gateway::Impl::emulator() const {
  httplib::Client client(config_.emulator_host, config_.emulator_port);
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
  i.server_ =
      std::make_unique<httplib::SSLServer>(i.config_.cert_file.c_str(), i.config_.key_file.c_str());
  if (!i.server_->is_valid()) {
    throw std::runtime_error("cannot load the certificate " + i.config_.cert_file + " or key " +
                             i.config_.key_file);
  }
  // Like the real services, keep a client's connection for many requests, so
  // a sync pass does not pay a TLS handshake every few calls.
  i.server_->set_keep_alive_max_count(100000);
  i.server_->set_keep_alive_timeout(300);
  i.install_handlers();
  const auto bind = [](httplib::Server& s, const std::string& host, int port) {
    if (port == 0) return s.bind_to_any_port(host);
    return s.bind_to_port(host, port) ? port : -1;
  };
  i.port_ = bind(*i.server_, i.config_.host, i.config_.port);
  if (i.port_ <= 0) {
    throw std::runtime_error("cannot bind " + i.config_.host + ":" +
                             std::to_string(i.config_.port));
  }
  i.control_port_ = bind(i.control_, "127.0.0.1", i.config_.control_port);
  if (i.control_port_ <= 0) {
    throw std::runtime_error("cannot bind the control port " +
                             std::to_string(i.config_.control_port));
  }
  i.server_thread_ = std::thread([&i] { i.server_->listen_after_bind(); });
  i.control_thread_ = std::thread([&i] { i.control_.listen_after_bind(); });
}

void Gateway::stop() {
  Impl& i = *impl_;
  // Held and trickling answers end first, so the servers' threads can.
  i.release(true);
  if (i.server_) i.server_->stop();
  i.control_.stop();
  wait();
}

void Gateway::wait() {
  Impl& i = *impl_;
  if (i.server_thread_.joinable()) i.server_thread_.join();
  if (i.control_thread_.joinable()) i.control_thread_.join();
}

int Gateway::port() const { return impl_->port_; }
int Gateway::control_port() const { return impl_->control_port_; }

}  // namespace cloud
