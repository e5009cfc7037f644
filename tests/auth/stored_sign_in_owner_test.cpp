// The stored sign-in's one owner (the keeper with the store's calls and this computer's
// sign-out record) over the interleavings of a start: the read answering before or after what
// the user does, failing or dismissed by a quit; writes and removals refused; the record
// unreadable, unwritable or another computer's.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "app/sign_in_keeper.hpp"
#include "auth/session_json.hpp"
#include "auth/session_store.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "support/fake_platform/fake_credential_store.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::auth {
namespace {

using namespace std::chrono_literals;
using Start = app::ReadVerdict::Start;

// The store holds kEarlier before every row. kMade differs from it only in its tokens, so held_as
// can tell the two apart by refresh token alone.
const api::Session kEarlier{"https://kelpa.work", "client", "access", "earlier", 0};
const api::Session kMade{"https://kelpa.work", "client", "access-2", "made-now", 0};

// This is what lies at this computer's record path before the start: nothing, a record naming
// kEarlier's refresh token, a folder, a path beneath a plain file, or, for another_computers, a
// record only at the other name in the same folder.
enum class Record { none, names_earlier, unreadable, unwritable, another_computers };
// A read that waits is held until released. With waits_then_fails it is released with a read
// failure. With waits_for_the_quit it stays held through the quit and is let go only after the
// last settle.
enum class Read { answers, waits, waits_then_fails, waits_for_the_quit };
enum class User { nothing, signs_in, fails_to_sign_in, signs_in_and_out, signs_out };
enum class Refused { nothing, write, remove, both };
enum class Held { none, earlier, made };

// Each row is one interleaving of a start, together with what it must leave behind.
struct Row {
  const char* what;
  Record record;
  Read read;
  User user;
  bool user_first;  // the user acts while the read waits
  Refused refused;
  // Whether keeper.finish runs before the final settle and checks.
  bool quit;
  // The last thing start-up was told to publish; what the store holds at the end; whether the
  // next start is signed in, and as whom.
  Start published;
  Held held;
  Held next_start;
};

class StoredSignInOwner : public ::testing::TestWithParam<Row> {};

// Only a missing session gives none. Any session whose refresh token is not kMade's counts as
// earlier, so a wrong third session would pass as earlier.
Held held_as(const std::optional<api::Session>& session) {
  if (!session) return Held::none;
  return session->refresh_token == kMade.refresh_token ? Held::made : Held::earlier;
}

TEST(StoredSignInOwner, EveryInterleavingKeepsWhatTheUserDid) {
  using R = Record;
  using U = User;
  // Take "refused again" as an example. The record names kEarlier and removals are refused. Start
  // publishes signed_out, and the quit cannot remove the entry, so the store still holds kEarlier.
  // The next start still judges it signed out, because the record names that refresh token.
  const Row rows[] = {
      // The read answers first.
      {"signed in at start", R::none, Read::answers, U::nothing, false, Refused::nothing, false,
       Start::signed_in, Held::earlier, Held::earlier},
      {"a sign-out refused last run", R::names_earlier, Read::answers, U::nothing, false,
       Refused::nothing, false, Start::signed_out, Held::none, Held::none},
      {"refused again", R::names_earlier, Read::answers, U::nothing, false, Refused::remove, true,
       Start::signed_out, Held::earlier, Held::none},
      {"another computer's record", R::another_computers, Read::answers, U::nothing, false,
       Refused::nothing, false, Start::signed_in, Held::earlier, Held::earlier},
      {"an unreadable record", R::unreadable, Read::answers, U::nothing, false, Refused::nothing,
       false, Start::signed_out, Held::none, Held::none},
      {"signed out, the store refusing", R::none, Read::answers, U::signs_out, false,
       Refused::remove, true, Start::signed_in, Held::earlier, Held::none},
      {"signed out, neither store nor record told", R::unwritable, Read::answers, U::signs_out,
       false, Refused::remove, true, Start::signed_in, Held::earlier, Held::earlier},
      // The user acts while the read waits behind the keyring's prompt.
      {"signed in meanwhile", R::none, Read::waits, U::signs_in, true, Refused::nothing, false,
       Start::asking, Held::made, Held::made},
      {"signed in meanwhile over a refused sign-out", R::names_earlier, Read::waits, U::signs_in,
       true, Refused::nothing, false, Start::asking, Held::made, Held::made},
      {"signed in meanwhile, the write refused", R::names_earlier, Read::waits, U::signs_in, true,
       Refused::write, true, Start::asking, Held::earlier, Held::none},
      {"a failed sign-in meanwhile", R::none, Read::waits, U::fails_to_sign_in, true,
       Refused::nothing, false, Start::signed_in, Held::earlier, Held::earlier},
      {"signed in and out meanwhile", R::none, Read::waits, U::signs_in_and_out, true,
       Refused::nothing, false, Start::asking, Held::none, Held::none},
      {"signed in and out meanwhile, the removal refused", R::none, Read::waits,
       U::signs_in_and_out, true, Refused::remove, true, Start::asking, Held::earlier, Held::none},
      // The read fails: the store's entry stays unknown.
      {"read failed, then signed in and out, both refused", R::none, Read::waits_then_fails,
       U::signs_in_and_out, false, Refused::both, true, Start::signed_out, Held::earlier,
       Held::none},
      {"read failed, then a sign-in", R::none, Read::waits_then_fails, U::signs_in, false,
       Refused::nothing, false, Start::signed_out, Held::made, Held::made},
      {"quit while the read's prompt shows", R::none, Read::waits_for_the_quit, U::nothing, false,
       Refused::nothing, true, Start::asking, Held::earlier, Held::earlier},
      {"quit after a sign-in made while the read's prompt shows", R::names_earlier,
       Read::waits_for_the_quit, U::signs_in, true, Refused::nothing, true, Start::asking,
       Held::made, Held::made},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TempFolder data;
    // This is not const because the unwritable row points it beneath a plain file.
    auto own = data.path() / "signed-out.aaaa";
    const auto others = data.path() / "signed-out.bbbb";
    fake_platform::FakeCredentialStore store;
    // Every row starts with kEarlier in the store, so Held::none at the end means a removal went
    // through.
    store.put(kSessionServiceName, kSessionAccountName, write_session_json(kEarlier));
    switch (row.record) {
      case R::none:
        break;
      case R::names_earlier:
      case R::another_computers: {
        // What the store's refused removal left, written the way the program writes it.
        testing::TempFolder elsewhere;
        const auto path = row.record == R::names_earlier ? own : others;
        store.fail("remove", "refused");
        (void)persist_session(store, {std::nullopt, {kEarlier.refresh_token}}, {}, path);
        // The setup's refusal is cleared so that only refuse() decides what the row's keyring
        // turns down.
        store.clear_failures();
        break;
      }
      case R::unreadable:
        // A folder in its place, with something in it.
        std::filesystem::create_directories(own / "x");
        break;
      case R::unwritable:
        // A plain file stands where a folder is needed, and the record path is put beneath it, so
        // no record can be created there.
        std::ofstream(data.path() / "not-a-folder") << "";
        own = data.path() / "not-a-folder" / "signed-out.aaaa";
        break;
    }
    runtime::Runtime runtime;
    runtime::SystemClock clock;
    // The keeper goes through the store and the record at own. The text callback given here does
    // nothing with what it is told.
    app::SignInKeeper keeper(store_calls(store, own, [](std::string_view) {}), runtime);
    std::mutex mutex;
    // Verdicts come both from the read listener and from start's return value, so both pushes take
    // the mutex. last_published relies on the push after start to keep the list non-empty.
    std::vector<Start> published;
    const auto last_published = [&] {
      std::lock_guard lock(mutex);
      return published.back();
    };
    keeper.set_read_listener([&](const app::ReadVerdict& verdict) {
      std::lock_guard lock(mutex);
      published.push_back(verdict.start);
    });
    // Each prompt the fake store shows or hides is passed on to keeper.asking.
    store.watch_prompts([&](bool shown) { keeper.asking(shown); });
    // The keyring refuses from the start on.
    const auto refuse = [&] {
      if (row.refused == Refused::write || row.refused == Refused::both)
        store.fail("write", "refused");
      if (row.refused == Refused::remove || row.refused == Refused::both)
        store.fail("remove", "refused");
    };
    // Refusals are set before start, so any write or removal made during the read is already
    // refused.
    refuse();
    const bool waits = row.read != Read::answers;
    store.hold_reads(waits);
    // A held read gives start no time to wait. An answering read gets up to 10 s.
    const app::ReadVerdict first = keeper.start(waits ? 0ms : 10s);
    {
      std::lock_guard lock(mutex);
      published.push_back(first.start);
    }
    if (waits) {
      // The row goes on only once the store counts one waiting call, so that user_first acts fall
      // while the read is still under way.
      ASSERT_TRUE(kelpa::testing::eventually([&] { return store.writes_waiting() == 1; }));
    } else {
      ASSERT_TRUE(keeper.settled(10s));
    }
    const auto user = [&] {
      switch (row.user) {
        case U::nothing:
          break;
        case U::signs_in:
          keeper.keep(kMade);
          break;
        case U::fails_to_sign_in:
          keeper.sign_in_started();
          keeper.sign_in_ended();
          break;
        case U::signs_in_and_out:
          keeper.keep(kMade);
          keeper.keep(std::nullopt);
          break;
        case U::signs_out:
          keeper.keep(std::nullopt);
          break;
      }
    };
    if (row.user_first) user();
    // Rows with waits_for_the_quit skip this step, so their read is still held when finish runs.
    if (row.read == Read::waits || row.read == Read::waits_then_fails) {
      if (row.read == Read::waits_then_fails)
        store.fail("read", "the keyring's prompt was dismissed");
      store.hold_reads(false);
      ASSERT_TRUE(keeper.settled(10s));
      // clear_failures removes the refused write and removal along with the read failure, so
      // refuse() puts them back for the acts and the quit that follow.
      store.clear_failures();
      refuse();
    }
    if (!row.user_first) user();
    if (row.quit) {
      (void)keeper.finish(clock, runtime::Millis{2000});
    }
    ASSERT_TRUE(keeper.settled(10s));
    // The reads are let go before load_session so that a held read cannot block the check.
    store.hold_reads(false);
    EXPECT_EQ(last_published(), row.published);
    EXPECT_EQ(held_as(load_session(store)), row.held);
    // Where neither the store nor the record could be told of a sign-out, the popover says so.
    if (row.record == R::unwritable) {
      const auto notice = keeper.notice();
      ASSERT_TRUE(notice);
      EXPECT_EQ(notice->kind, app::StoreNotice::Kind::unrecorded);
    }
    // The next start.
    store.clear_failures();
    const auto next =
        app::judge_read(read_stored_sign_in(store, own), app::SinceStart::nothing, false);
    EXPECT_EQ(held_as(next.session), row.next_start);
    // Judging the start at own must leave the record at the other name where it is.
    if (row.record == R::another_computers) {
      EXPECT_TRUE(std::filesystem::exists(others)) << "another computer's record cleared";
    }
  }
}

}  // namespace
}  // namespace kelpa::auth
