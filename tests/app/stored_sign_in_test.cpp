/*
 * Checks judge_read, which takes what reading the stored sign-in returned (or that no answer came
 * yet), what the user did since start, and whether the keyring prompt is showing. It returns how
 * to start, the Session to use, a failure to show, whether to remove the entry, whether the entry
 * counts as this copy's, and whether to read again. One table covers every answer against every
 * user action, and the loop checks rules that hold in all rows.
 */
#include "app/stored_sign_in.hpp"

#include <gtest/gtest.h>

namespace kelpa::app {
namespace {

using Start = ReadVerdict::Start;

// The refresh token "stored" lets a verdict that starts signed in be told apart from any other
// Session.
const api::Session kStored{"https://kelpa.work", "client", "access", "stored", 0};

// Every answer of the store against everything the user may have done meanwhile.
TEST(JudgeRead, TheUsersSignInAndSignOutAlwaysStand) {
  // An entry carrying a Session; ended is the same entry marked signed out, which must be removed
  // and never restored.
  StoreRead entry{StoreRead::Kind::entry, kStored, false, {}, false};
  StoreRead ended = entry;
  ended.signed_out = true;
  // An entry whose content gave no Session is judged like an empty store: signed out at start, and
  // neither ours nor removed.
  const StoreRead unreadable{StoreRead::Kind::entry, std::nullopt, false, {}, false};
  const StoreRead none{};
  const StoreRead failed{StoreRead::Kind::failed, std::nullopt, false, "the keyring is locked",
                         false};
  // A failed read with the last flag set starts signed out with no failure shown and no read
  // again, unlike the plain failed read.
  const StoreRead no_store{StoreRead::Kind::failed, std::nullopt, false, "no store", true};
  struct Row {
    const char* what;
    std::optional<StoreRead> read;
    bool asking;
    SinceStart since;
    ReadVerdict verdict;
  };
  // Fills the verdict's fields in order, defaulting to no Session, no failure, no removal, not
  // ours and no read again, so each row lists only what differs.
  const auto verdict = [](Start start, std::optional<api::Session> session = std::nullopt,
                          std::optional<std::string> failure = std::nullopt, bool remove = false,
                          bool ours = false, bool read_again = false) {
    return ReadVerdict{start, std::move(session), std::move(failure), remove, ours, read_again};
  };
  using S = SinceStart;
  // Any entry read, ended or not, is marked ours. A failed read asks to be read again only while
  // no sign-in or sign-out has finished.
  const Row rows[] = {
      {"no answer yet", std::nullopt, false, S::nothing, verdict(Start::waiting)},
      {"no answer, the prompt shows", std::nullopt, true, S::nothing, verdict(Start::asking)},
      {"no answer, a sign-in under way", std::nullopt, true, S::signing_in,
       verdict(Start::as_it_is)},
      {"no answer, after a sign-in", std::nullopt, false, S::signed_in, verdict(Start::as_it_is)},
      {"entry", entry, false, S::nothing, verdict(Start::signed_in, kStored, {}, false, true)},
      {"entry, a sign-in under way", entry, false, S::signing_in,
       verdict(Start::as_it_is, {}, {}, false, true)},
      {"entry after a failed sign-in", entry, false, S::sign_in_failed,
       verdict(Start::signed_in, kStored, {}, false, true)},
      {"entry after a sign-in", entry, false, S::signed_in,
       verdict(Start::as_it_is, {}, {}, false, true)},
      {"entry after a sign-out", entry, false, S::signed_out,
       verdict(Start::as_it_is, {}, {}, false, true)},
      {"signed out of", ended, false, S::nothing, verdict(Start::signed_out, {}, {}, true, true)},
      {"signed out of, a sign-in under way", ended, false, S::signing_in,
       verdict(Start::as_it_is, {}, {}, true, true)},
      {"signed out of, after a failed sign-in", ended, false, S::sign_in_failed,
       verdict(Start::as_it_is, {}, {}, true, true)},
      // The new Session's write replaces the entry: removing it would remove the new sign-in.
      {"signed out of, after a sign-in", ended, false, S::signed_in,
       verdict(Start::as_it_is, {}, {}, false, true)},
      {"signed out of, after a sign-out", ended, false, S::signed_out,
       verdict(Start::as_it_is, {}, {}, false, true)},
      {"not a Session", unreadable, false, S::nothing, verdict(Start::signed_out)},
      {"not a Session, after a failed sign-in", unreadable, false, S::sign_in_failed,
       verdict(Start::as_it_is)},
      {"empty", none, false, S::nothing, verdict(Start::signed_out)},
      {"empty, after a sign-in", none, false, S::signed_in, verdict(Start::as_it_is)},
      {"failed", failed, false, S::nothing,
       verdict(Start::signed_out, {}, "the keyring is locked", false, false, true)},
      {"failed, a sign-in under way", failed, false, S::signing_in,
       verdict(Start::as_it_is, {}, {}, false, false, true)},
      {"failed, after a failed sign-in", failed, false, S::sign_in_failed,
       verdict(Start::as_it_is, {}, {}, false, false, true)},
      {"failed, after a sign-in", failed, false, S::signed_in, verdict(Start::as_it_is)},
      {"failed, after a sign-out", failed, false, S::signed_out, verdict(Start::as_it_is)},
      {"no store", no_store, false, S::nothing, verdict(Start::signed_out)},
  };
  // SCOPED_TRACE labels every failure in the iteration with the row's text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ReadVerdict judged = judge_read(row.read, row.since, row.asking);
    EXPECT_EQ(judged, row.verdict);
    // What holds in every row.
    if (row.since == S::signed_in || row.since == S::signed_out || row.since == S::signing_in) {
      // After the user signed in, signed out or began signing in, the read must not change how the
      // app starts.
      EXPECT_EQ(judged.start, Start::as_it_is) << "what the user did was overruled";
    }
    if (row.since == S::signed_in) {
      // The new sign-in's write replaces the stored entry, so removing it would remove the user's
      // own sign-in.
      EXPECT_FALSE(judged.remove) << "the user's sign-in removed";
    }
    if (row.read && row.read->signed_out) {
      // An entry marked signed out must never lead to a signed-in start, whatever happened since.
      EXPECT_NE(judged.start, Start::signed_in) << "a sign-out undone";
    }
  }
}

}  // namespace
}  // namespace kelpa::app
