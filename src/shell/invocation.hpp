#pragma once
// A command call from a page, as it reaches the dispatcher after admission.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace kelpa::shell {

// What a command answers: a JSON value (key order kept) or an error text that the page's
// promise rejects with unchanged.
using CommandReply = std::expected<nlohmann::ordered_json, std::string>;

// Answers one invocation once. Copies share the one answer: the first resolve or reject wins,
// later ones do nothing. Safe from any thread. An invocation nobody answers (quit, a restart)
// leaves the page's promise pending.
class Responder {
 public:
  using Deliver = std::function<void(CommandReply reply)>;

  Responder() = default;
  explicit Responder(Deliver deliver);

  // False when the invocation was answered before.
  bool resolve(nlohmann::ordered_json value);
  bool reject(std::string error);
  bool answer(CommandReply reply);
  bool answered() const;

 private:
  struct State {
    Deliver deliver;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string window_label;  // the calling web view's window
  std::string page_url;      // the committed URL of the calling page
  std::string command;
  nlohmann::json args;  // the keyed arguments as sent ({} when the page gave none)
  Responder responder;
};

// The dispatcher that admitted invocations are handed to, on the UI thread.
using InvokeHandler = std::function<void(Invocation invocation)>;

}  // namespace kelpa::shell
