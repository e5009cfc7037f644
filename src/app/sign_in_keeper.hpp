#pragma once
// The credential store's copy of the sign-in. The Session in memory is the truth and the store
// its copy: the persist hook only records what the store should hold next and returns at once,
// and one writer at a time writes the newest of those wishes. So a store that is slow, locked
// behind a prompt or gone never holds the Session lock or a request, and an earlier Session
// never reaches the store after a later one. A Session the store could not keep stays in memory
// and is said to be unkept until a write of the newest wish succeeds; it is written again when
// the store comes back and before quitting.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "api/service_client.hpp"
#include "api/session.hpp"
#include "runtime/clock.hpp"

namespace kelpa::runtime {
class Runtime;
}

namespace kelpa::app {

class SignInKeeper {
 public:
  // One store call: a Session replaces the entry, none removes it. Blocks while the store
  // takes its time.
  using Write =
      std::function<std::expected<void, std::string>(const std::optional<api::Session>& session)>;
  // Told, by the writer and in order, each time the answer of unkept() changes.
  using Listener = std::function<void(const std::optional<std::string>& unkept)>;

  // Writes run as tasks of `runtime`. They don't pass the quit gate: quitting closes it first,
  // so that the last Session a refresh brings is wished before finish() waits for the store.
  SignInKeeper(Write write, runtime::Runtime& runtime);
  // Waits for a write in progress: the tasks use this object.
  ~SignInKeeper();
  SignInKeeper(const SignInKeeper&) = delete;
  SignInKeeper& operator=(const SignInKeeper&) = delete;

  // Before the first wish.
  void set_listener(Listener listener);

  // The persist hook: the store should hold `session` (none: no entry). Returns at once.
  void keep(const std::optional<api::Session>& session);
  api::PersistHook persist_hook();

  // Writes the newest wish again when the store failed it (the store is back).
  void retry();

  // Before quitting: writes again what the store failed and waits until it holds the newest
  // wish, a write fails, or `limit` of `clock`'s time passes.
  enum class Finished { kept, failed, busy };
  Finished finish(runtime::Clock& clock, runtime::Millis limit);

  // Waits at most `limit` until no write is under way; whether none is.
  bool settled(std::chrono::milliseconds limit);

  // Why the newest Session is not in the store: the failure of its last write. None while
  // it is kept, being written for the first time, or no Session is wished.
  std::optional<std::string> unkept() const;

 private:
  // With `mutex_` held: whether a write is due, and whether the caller is to start the writer.
  bool work_left() const;
  bool claim_writer();
  // Without the lock.
  void start_writer();
  void write_until_done();

  Write write_;
  runtime::Runtime& runtime_;
  Listener listener_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<api::Session> wish_;
  // Numbers of the wishes: the newest, the last one the store took, the last one it failed.
  // 0 is what the store held at start.
  std::uint64_t wished_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t failed_ = 0;
  bool retry_ = false;
  bool writing_ = false;
  std::optional<std::string> unkept_;
};

}  // namespace kelpa::app
