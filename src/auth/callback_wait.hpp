#pragma once
// The wait for the browser's return, which a cancel or a time limit can end.

#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

#include "auth/loopback_listener.hpp"
#include "runtime/clock.hpp"
#include "runtime/one_shot.hpp"

namespace kelpa::auth {

using CancelReceiver = runtime::OneShotReceiver<std::monostate>;
using CancelSender = runtime::OneShotSender<std::monostate>;

// One of the two loopback waits, bound to its listener.
using LoopbackServe =
    std::function<std::optional<CallbackCode>(LoopbackListener&, std::stop_token)>;

// Waits for whichever comes first: the listener's result, the cancel receiver (sent or its
// sender dropped), or `limit` of `clock`'s time. The listener is closed and the receiver
// dropped before this returns. A stop of `task` counts as a cancel.
CallbackCode wait_for_return(LoopbackListener listener, const LoopbackServe& serve,
                             runtime::TimeSource& clock, runtime::Millis limit,
                             std::optional<CancelReceiver> cancel, std::stop_token task = {});

}  // namespace kelpa::auth
