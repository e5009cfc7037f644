#pragma once
// The credential store's copy of the sign-in, with one owner. The Session in memory is the
// truth and the store its copy: the persist hook only records what the store should hold next
// and returns at once, and one worker at a time makes the store calls: first the start's read,
// then the newest of those wishes. So a store that is slow, locked behind a prompt or gone never
// holds the Session lock or a request, and an earlier Session never reaches the store after a
// later one. What the start does with the read's answer, early or late, is decided here from
// what the store answered and what the user did meanwhile (judge_read). A Session the store
// could not keep, or a removal it could not carry out, is said until a write of the newest wish
// succeeds; it is written again when the store comes back or unlocks, and before quitting.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/service_client.hpp"
#include "api/session.hpp"
#include "app/stored_sign_in.hpp"
#include "runtime/clock.hpp"

namespace kelpa::runtime {
class Runtime;
}

namespace kelpa::app {

// What one store call is to leave behind.
struct StoreWish {
  // A Session replaces the entry; none removes it.
  std::optional<api::Session> session;
  // Refresh tokens of the Sessions of this copy that the store may hold. A removal leaves an
  // entry holding any other Session in place: another copy wrote it, and it is not ours to end.
  std::vector<std::string> ours;
  // The store may hold a Session of an earlier run that it could not say at the start: a
  // removal takes whatever entry it holds, and the sign-out record names every entry.
  bool whatever_held = false;
};

// Why a store call failed.
struct StoreFailure {
  StoreFailure(std::string why, std::optional<std::string> record = std::nullopt)
      : reason(std::move(why)), unrecorded(std::move(record)) {}
  std::string reason;
  // A removal the store refused whose sign-out the record could not keep either: its reason.
  std::optional<std::string> unrecorded;
};

// What the popover is to say about the store's copy.
struct StoreNotice {
  enum class Kind {
    asking,       // a write waits for the person to answer the keyring's prompt
    unkept,       // the newest Session could not be written
    not_removed,  // the entry of a sign-in that ended could not be removed
    unrecorded,   // nor could the sign-out be noted for the next start
  };
  Kind kind = Kind::unkept;
  std::string reason;              // the store's failure; empty while asking
  std::string record_reason = {};  // unrecorded: the record's failure
  bool operator==(const StoreNotice&) const = default;
};

class SignInKeeper {
 public:
  // One store call. Blocks while the store takes its time.
  using Write = std::function<std::expected<void, StoreFailure>(const StoreWish& wish)>;
  // The start's read of the store and of this computer's sign-out record.
  using Read = std::function<StoreRead()>;
  struct Calls {
    Write write;
    Read read;
    // Ends, as turned down, the prompt a call of the store shows now.
    std::function<void()> dismiss_prompts;
  };
  // Told in order each time the read's verdict gives start-up something to publish after
  // start() returned.
  using ReadListener = std::function<void(const ReadVerdict& verdict)>;
  // Told in order each time the answer of notice() changes.
  using Listener = std::function<void(const std::optional<StoreNotice>& notice)>;

  // Writes run as tasks of `runtime`. They don't pass the quit gate: quitting closes it first,
  // so that the last Session a refresh brings is wished before finish() waits for the store.
  SignInKeeper(Write write, runtime::Runtime& runtime);
  SignInKeeper(Calls calls, runtime::Runtime& runtime);
  // Waits for a write in progress: the tasks use this object.
  ~SignInKeeper();
  SignInKeeper(const SignInKeeper&) = delete;
  SignInKeeper& operator=(const SignInKeeper&) = delete;

  // Tells the notice standing now, if any.
  void set_listener(Listener listener);
  // Before start().
  void set_read_listener(ReadListener listener);

  // What the store held at start where it was read elsewhere: a later removal may delete it.
  void stored(const api::Session& session);

  // Reads the store and waits at most `wait` for the verdict; a verdict of waiting or asking
  // means the answer is told to the read listener when it comes.
  ReadVerdict start(std::chrono::milliseconds wait);

  // A browser sign-in began, or ended (one that brought a Session gave it to the persist hook
  // first).
  void sign_in_started();
  void sign_in_ended();

  // The persist hook: the store should hold `session` (none: no entry). Returns at once.
  void keep(const std::optional<api::Session>& session);
  api::PersistHook persist_hook();

  // The store is back or unlocked: writes the newest wish again when the store failed it, and
  // reads again when the start's read could not say what the store holds. One that comes while
  // that wish is being written runs once that write ends.
  void retry();

  // The store shows a prompt for a call (true) or the prompt is over (false).
  void asking(bool shown);

  // Before quitting: reads no more and dismisses the read's prompt, nobody being left to take
  // its answer; writes again what the store failed and waits until it holds the newest wish, a
  // write fails, or `limit` of `clock`'s time passes; while a write waits for the person's
  // answer to a prompt, for `prompt_limit` from when the prompt is seen.
  enum class Finished { kept, failed, busy };
  Finished finish(runtime::TimeSource& clock, runtime::Millis limit,
                  runtime::Millis prompt_limit = runtime::Millis{0});

  // Waits at most `limit` until no write is under way; whether none is.
  bool settled(std::chrono::milliseconds limit);

  // What the popover is to say: a prompt waiting on a write, or the failure of the newest
  // wish's last write. None while it is kept or being written for the first time.
  std::optional<StoreNotice> notice() const;

 private:
  // With `mutex_` held.
  bool work_left() const;
  bool claim_writer();
  std::optional<StoreNotice> notice_locked() const;
  // The read's verdict now; applies what it asks of the store. Whether start-up is told it.
  bool judge(ReadVerdict& verdict);
  // Without the lock.
  void start_writer();
  void write_until_done();
  void read_store();
  // Tells the listener when notice() changed; never with `mutex_` held.
  void tell();

  Calls calls_;
  runtime::Runtime& runtime_;
  Listener listener_;
  ReadListener read_listener_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<api::Session> wish_;
  // Numbers of the wishes: the newest, the last one the store took, the last one it failed.
  // 0 is what the store held at start.
  std::uint64_t wished_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t failed_ = 0;
  // The failure of the last write, while it stands for the newest wish's kind.
  std::optional<StoreFailure> failure_;
  // The start's read: due, under way, its answer, what the user did since the start.
  bool read_due_ = false;
  bool reading_ = false;
  std::optional<StoreRead> answer_;
  SinceStart since_ = SinceStart::nothing;
  // start() returned before the answer: the read listener takes it.
  bool late_ = false;
  // The answer is acted on for good; or it could not say, and is read again.
  bool settled_ = false;
  bool read_again_ = false;
  std::optional<ReadVerdict> verdict_;
  // The store's entry at start is not known yet (or could not be read).
  bool whatever_held_ = false;
  bool quitting_ = false;
  // The Sessions wished (by number) since the store last took one, and the one it took.
  std::vector<std::pair<std::uint64_t, std::string>> ours_;
  bool retry_ = false;
  bool writing_ = false;
  bool asking_ = false;
  bool telling_ = false;
  // Serialises tell(), so that the listener hears the changes in order.
  std::mutex tell_mutex_;
  std::optional<StoreNotice> told_;
};

}  // namespace kelpa::app
