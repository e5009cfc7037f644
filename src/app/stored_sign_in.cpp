#include "app/stored_sign_in.hpp"

namespace kelpa::app {

ReadVerdict judge_read(const std::optional<StoreRead>& read, SinceStart since, bool asking) {
  using Start = ReadVerdict::Start;
  ReadVerdict verdict;
  // Until the user signs in or out, the stored Session is still the one to take; the start's
  // own words stand only while the user did nothing (a failed sign-in said why it failed).
  const bool takes_stored = since == SinceStart::nothing || since == SinceStart::sign_in_failed;
  const bool says = since == SinceStart::nothing;
  const bool may_remove = takes_stored || since == SinceStart::signing_in;
  if (!read) {
    if (says) verdict.start = asking ? Start::asking : Start::waiting;
    return verdict;
  }
  switch (read->kind) {
    case StoreRead::Kind::failed:
      if (says) {
        verdict.start = Start::signed_out;
        if (!read->no_store) verdict.failure = read->failure;
      }
      // Once the user signed in or out, the store's old entry is no longer wanted.
      verdict.read_again = !read->no_store && may_remove;
      return verdict;
    case StoreRead::Kind::none:
      if (says) verdict.start = Start::signed_out;
      return verdict;
    case StoreRead::Kind::entry:
      break;
  }
  verdict.ours = read->session.has_value();
  if (read->signed_out) {
    if (says) verdict.start = Start::signed_out;
    // A Session the user made since replaces the entry; a sign-out since removes it already.
    verdict.remove = read->session.has_value() && may_remove;
    return verdict;
  }
  if (takes_stored && read->session) {
    verdict.start = Start::signed_in;
    verdict.session = read->session;
  } else if (says) {
    // An entry that is not a readable Session is left in place.
    verdict.start = Start::signed_out;
  }
  return verdict;
}

}  // namespace kelpa::app
