/*
 * Responder passes a command's one reply to a delivery callback kept in shared state; an atomic
 * flag lets only the first answer through.
 */
#include "shell/invocation.hpp"

#include <utility>

namespace kelpa::shell {

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

bool Responder::answer(CommandReply reply) {
  // exchange tests and sets in one step, so of two concurrent answers only one delivers.
  if (!state_ || state_->answered.exchange(true)) return false;
  if (state_->deliver) state_->deliver(std::move(reply));
  return true;
}

bool Responder::resolve(nlohmann::ordered_json value) { return answer(std::move(value)); }

bool Responder::reject(std::string error) { return answer(std::unexpected(std::move(error))); }

bool Responder::answered() const { return state_ && state_->answered.load(); }

}  // namespace kelpa::shell
