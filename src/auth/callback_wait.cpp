/*
 * Runs the given serve on its own thread with the listener and a one-shot sender, and races that
 * channel against an optional cancel receiver, the time limit and the task's stop. The receiver is
 * the first select source, so index 0 always means the server's channel. Whatever wins, the server
 * thread is stopped and joined before returning, and it closes the listener itself once serve
 * returns.
 */
#include "auth/callback_wait.hpp"

#include <thread>
#include <vector>

#include "runtime/select.hpp"

namespace kelpa::auth {

CallbackCode wait_for_return(LoopbackListener listener, const LoopbackServe& serve,
                             runtime::TimeSource& clock, runtime::Millis limit,
                             std::optional<CancelReceiver> cancel, std::stop_token task) {
  auto [sender, receiver] = runtime::make_one_shot<CallbackCode>();
  // `serve` is captured by reference, which holds only because the thread is joined before this
  // function returns.
  std::jthread server([&serve, owned = std::move(listener),
                       result = std::move(sender)](std::stop_token stop) mutable {
    std::optional<CallbackCode> outcome = serve(owned, stop);
    owned.close();
    // A serve that returns none, as after a stop, sends nothing.
    if (outcome) result.send(std::move(*outcome));
  });

  std::vector<runtime::WaitSource*> sources{&receiver.source()};
  if (cancel) sources.push_back(&cancel->source());
  const runtime::SelectResult chosen = runtime::select(sources, clock, limit, task);

  std::optional<CallbackCode> outcome;
  auto returned = [&]() -> std::optional<CallbackCode> {
    if (auto received = receiver.try_receive(); received && received->has_value()) {
      return std::move(**received);
    }
    return std::nullopt;
  };
  switch (chosen.kind) {
    case runtime::SelectResult::Kind::ready:
      // A ready server channel that yields no code, or a ready cancel source, both end as
      // cancelled.
      outcome = chosen.index == 0 ? returned() : std::nullopt;
      if (!outcome) outcome = CallbackCode(std::unexpect, SignInError::cancelled());
      break;
    case runtime::SelectResult::Kind::timed_out:
      // A return that arrived as the limit ran out still counts.
      outcome = returned();
      if (!outcome) outcome = CallbackCode(std::unexpect, SignInError::timed_out());
      break;
    case runtime::SelectResult::Kind::stopped:
      outcome = CallbackCode(std::unexpect, SignInError::cancelled());
      break;
  }
  // The stop wakes serve's wait; joining without it could block until serve ends on its own.
  server.request_stop();
  server.join();
  cancel.reset();
  return std::move(*outcome);
}

}  // namespace kelpa::auth
