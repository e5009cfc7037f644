/*
 * Keeps the stored sign-in behind a mutex and coordinates token refreshes around it. All access to
 * the Session goes through a Locked hold. A hold counts its caller among the waiters while it
 * takes the session lock, then passes the write gate. On release it clears any refresh it marked
 * and wakes finish_refresh_in_flight.
 */
#include "api/service_client.hpp"

namespace kelpa::api {

ServiceClient::ServiceClient(HttpClient http, PersistHook persist, std::optional<Session> stored,
                             UnixClock now_unix_ms, runtime::FlushGate* writes)
    : http_(std::move(http)),
      persist_(std::move(persist)),
      now_(std::move(now_unix_ms)),
      writes_(writes),
      session_(std::move(stored)) {}

namespace {

// Counts the caller among the waiting until the lock is taken.
std::unique_lock<std::mutex> take_counted(std::mutex& mutex, std::atomic<std::size_t>& waiting) {
  // The count rises before blocking, so waiting_for_session includes callers stuck behind a long
  // hold such as a refresh.
  ++waiting;
  std::unique_lock lock(mutex);
  --waiting;
  return lock;
}

}  // namespace

ServiceClient::Locked::Locked(ServiceClient& client)
    : client_(&client),
      lock_(take_counted(client.session_mutex_, client.waiting_)),
      pass_(runtime::enter(client.writes_)) {}

void ServiceClient::Locked::record_refresh(std::optional<ApiError> failure) {
  client_->refreshes_.last_failure = std::move(failure);
  // This atomic copy of the count can be read without the session lock.
  client_->refreshes_finished_ = ++client_->refreshes_.finished;
}

void ServiceClient::Locked::replace(std::optional<Session> session) {
  if (client_->persist_) {
    client_->persist_(session);
  }
  client_->session_ = std::move(session);
  // A failure belongs to the Session it was met with, never to the one that replaced it.
  client_->refreshes_.last_failure.reset();
}

ServiceClient::Locked ServiceClient::lock() { return Locked(*this); }

void ServiceClient::Locked::mark_refresh_sent(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(client_->refresh_mutex_);
  client_->refresh_deadline_ = deadline;
  refresh_marked_ = true;
}

ServiceClient::Locked::~Locked() {
  pass_ = runtime::FlushGate::Pass();
  if (lock_.owns_lock()) lock_.unlock();
  if (!refresh_marked_) return;
  {
    std::lock_guard lock(client_->refresh_mutex_);
    client_->refresh_deadline_.reset();
  }
  client_->refresh_done_.notify_all();
}

bool ServiceClient::finish_refresh_in_flight() {
  std::unique_lock lock(refresh_mutex_);
  while (refresh_deadline_) {
    // A timeout ends the wait only when a deadline is still set and has passed. A refresh that set
    // a newer deadline keeps the loop waiting on that one.
    if (refresh_done_.wait_until(lock, *refresh_deadline_) == std::cv_status::timeout &&
        refresh_deadline_ && std::chrono::steady_clock::now() >= *refresh_deadline_)
      return false;
  }
  return true;
}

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
  // The Session is moved out before replace persists none, so the caller receives the tokens that
  // were stored.
  std::optional<Session> taken = std::move(held.session());
  held.replace(std::nullopt);
  return taken;
}

}  // namespace kelpa::api
