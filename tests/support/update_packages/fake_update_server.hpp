#pragma once
// A fake update service on 127.0.0.1: the update endpoint answers what the test scripts
// (204 or a release document), and packages are served by name. Every request is logged.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kelpa::update_packages {

class FakeUpdateServer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  std::string origin() const;  // "http://127.0.0.1:<port>"
  // The template the configuration holds, on this server.
  std::string endpoint_template() const;

  // None: 204 No Content.
  void offer(std::optional<std::string> release_document);
  void serve_package(const std::string& name, std::string bytes);
  std::string package_url(const std::string& name) const;

  // "GET /path?query" per request, in order.
  std::vector<std::string> requests() const;
  std::size_t count_starting(const std::string& prefix) const;
  bool wait_for_requests(const std::string& prefix, std::size_t count, int seconds = 60) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> release_;
  std::map<std::string, std::string> packages_;
  std::vector<std::string> log_;
};

}  // namespace kelpa::update_packages
