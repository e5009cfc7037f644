#pragma once
// What the start does with the sign-in the credential store held, decided from what the store
// answered and what the user did meanwhile. A sign-in the user made stands over anything the
// store held; a sign-out stands over a Session the store still holds; a Session the user
// signed out of stays signed out of.

#include <optional>
#include <string>

#include "api/session.hpp"

namespace kelpa::app {

// The store's answer to the start's read.
struct StoreRead {
  enum class Kind {
    entry,   // it holds an entry
    none,    // it holds none
    failed,  // it could not be read: locked, prompt turned down or timed out, gone
  };
  Kind kind = Kind::none;
  // entry: the Session it holds; none where the entry is not a readable Session.
  std::optional<api::Session> session;
  // entry: this computer's sign-out record names it (or can't be read, and so names any).
  bool signed_out = false;
  // failed: the store's reason, and whether that is a computer without a store at all.
  std::string failure;
  bool no_store = false;
  bool operator==(const StoreRead&) const = default;
};

// What the user did since the start, as the persist hook told it.
enum class SinceStart {
  nothing,
  signing_in,      // a browser sign-in is under way
  sign_in_failed,  // a browser sign-in ended without a Session, and nothing since
  signed_in,       // the newest Session is one the user made
  signed_out,      // the user signed out
};

struct ReadVerdict {
  enum class Start {
    waiting,     // no answer yet: the popover says the sign-in waits for the keyring
    asking,      // no answer yet, the keyring's prompt shows
    signed_in,   // start with `session`
    signed_out,  // signed out, saying `failure` where there is one
    as_it_is,    // what the user did stands: publish nothing
  };
  Start start = Start::as_it_is;
  std::optional<api::Session> session;
  std::optional<std::string> failure;
  // The store's entry is one the user signed out of: remove it.
  bool remove = false;
  // The entry's Session is the store's copy of this run's sign-in: a sign-out removes it.
  bool ours = false;
  // The store could not say what it holds: read again once it changes.
  bool read_again = false;
  bool operator==(const ReadVerdict&) const = default;
};

// `read` is none while the store has not answered; `asking` whether its prompt shows.
ReadVerdict judge_read(const std::optional<StoreRead>& read, SinceStart since, bool asking);

}  // namespace kelpa::app
