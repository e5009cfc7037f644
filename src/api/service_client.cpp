#include "api/service_client.hpp"

namespace kelpa::api {

ServiceClient::ServiceClient(HttpClient http, PersistHook persist, std::optional<Session> stored,
                             UnixClock now_unix_ms, runtime::FlushGate* writes)
    : http_(std::move(http)),
      persist_(std::move(persist)),
      now_(std::move(now_unix_ms)),
      writes_(writes),
      session_(std::move(stored)) {}

void ServiceClient::Locked::replace(std::optional<Session> session) {
  if (client_->persist_) {
    client_->persist_(session);
  }
  client_->session_ = std::move(session);
}

ServiceClient::Locked ServiceClient::lock() { return Locked(*this); }

std::optional<std::string> ServiceClient::signed_in_server() {
  Locked held = lock();
  if (!held.session()) {
    return std::nullopt;
  }
  return held.session()->server;
}

void ServiceClient::install_session(Session session) { lock().replace(std::move(session)); }

std::optional<Session> ServiceClient::take_session() {
  Locked held = lock();
  std::optional<Session> taken = std::move(held.session());
  held.replace(std::nullopt);
  return taken;
}

}  // namespace kelpa::api
