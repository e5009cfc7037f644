/*
 * Runs an HTTP server on a loopback port chosen at construction. It answers the update endpoint
 * and package downloads from state that a test sets under one mutex. Every request is logged as
 * one line by the server's logger, which also wakes wait_for_requests through the condition
 * variable. The destructor stops the loop and joins its thread.
 */
#include "support/update_packages/fake_update_server.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdio>

#include "support/local_server.hpp"
#include "support/time_scale.hpp"

namespace kelpa::update_packages {

FakeUpdateServer::FakeUpdateServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::string line = req.method + " " + req.path;
    std::string query;
    // Parameters are joined as "?k=v&k2=v2" in the order req.params yields them, so a prefix match
    // can include the query.
    for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
    std::lock_guard lock(mutex_);
    log_.push_back(line + query);
    changed_.notify_all();
  });
  server_->Get("/api/v1/timer/update", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // When nothing is offered, the answer is 204 with no body.
    if (!release_) {
      res.status = 204;
      return;
    }
    res.set_content(*release_, "application/json");
  });
  server_->Get(R"(/packages/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The pattern captures a single path segment, so a name holding a slash is never served;
    // unknown names get 404.
    auto it = packages_.find(req.matches[1].str());
    if (it == packages_.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/gzip");
  });
  // A free port is chosen first; start_serving then waits for the loop to run, which stop() in the
  // destructor needs.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (!testing::start_serving(*server_, thread_))
    std::fprintf(stderr, "the fake update server didn't start\n");
}

FakeUpdateServer::~FakeUpdateServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeUpdateServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeUpdateServer::endpoint_template() const {
  // The double-brace placeholders are left in place, not filled here.
  return origin() +
         "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}";
}

void FakeUpdateServer::offer(std::optional<std::string> release_document) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release_document);
}

void FakeUpdateServer::serve_package(const std::string& name, std::string bytes) {
  std::lock_guard lock(mutex_);
  packages_[name] = std::move(bytes);
}

std::string FakeUpdateServer::package_url(const std::string& name) const {
  return origin() + "/packages/" + name;
}

std::vector<std::string> FakeUpdateServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t FakeUpdateServer::count_starting(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& line : log_)
    if (line.starts_with(prefix)) ++n;
  return n;
}

bool FakeUpdateServer::wait_for_requests(const std::string& prefix, std::size_t count,
                                         int seconds) const {
  std::unique_lock lock(mutex_);
  // The count is redone under the lock on each wake-up. The result is false when fewer than count
  // lines match once the scaled limit runs out.
  return changed_.wait_for(lock, testing::scaled(std::chrono::seconds(seconds)), [&] {
    std::size_t n = 0;
    for (const auto& line : log_)
      if (line.starts_with(prefix)) ++n;
    return n >= count;
  });
}

}  // namespace kelpa::update_packages
