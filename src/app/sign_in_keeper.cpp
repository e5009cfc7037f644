#include "app/sign_in_keeper.hpp"

#include <utility>

#include "runtime/runtime.hpp"

namespace kelpa::app {

SignInKeeper::SignInKeeper(Write write, runtime::Runtime& runtime)
    : write_(std::move(write)), runtime_(runtime) {}

SignInKeeper::~SignInKeeper() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_; });
}

void SignInKeeper::set_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SignInKeeper::keep(const std::optional<api::Session>& session) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    wish_ = session;
    ++wished_;
    start = claim_writer();
  }
  if (start) start_writer();
}

api::PersistHook SignInKeeper::persist_hook() {
  return [this](const std::optional<api::Session>& session) { keep(session); };
}

void SignInKeeper::retry() {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (failed_ == wished_ && written_ != wished_) retry_ = true;
    start = claim_writer();
  }
  if (start) start_writer();
}

SignInKeeper::Finished SignInKeeper::finish(runtime::Clock& clock, runtime::Millis limit) {
  retry();
  std::unique_lock lock(mutex_);
  if (writing_) clock.wait_for(changed_, lock, {}, limit, [this] { return !writing_; });
  if (written_ == wished_) return Finished::kept;
  return writing_ ? Finished::busy : Finished::failed;
}

bool SignInKeeper::settled(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return !writing_; });
}

std::optional<std::string> SignInKeeper::unkept() const {
  std::lock_guard lock(mutex_);
  return unkept_;
}

bool SignInKeeper::work_left() const {
  return written_ != wished_ && (failed_ != wished_ || retry_);
}

bool SignInKeeper::claim_writer() {
  if (writing_ || !work_left()) return false;
  writing_ = true;
  return true;
}

void SignInKeeper::start_writer() {
  // However the task ends, run or dropped unrun by a shutting-down run time, it says that no
  // write is under way any more.
  struct Ends {
    SignInKeeper* keeper;
    explicit Ends(SignInKeeper* k) : keeper(k) {}
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;
    ~Ends() {
      if (keeper == nullptr) return;
      std::lock_guard lock(keeper->mutex_);
      keeper->writing_ = false;
      keeper->changed_.notify_all();
    }
  };
  auto ends = std::make_shared<Ends>(this);
  (void)runtime_.spawn([ends](std::stop_token) {
    ends->keeper->write_until_done();
    ends->keeper = nullptr;
  });
}

void SignInKeeper::write_until_done() {
  for (;;) {
    std::optional<api::Session> wish;
    std::uint64_t number = 0;
    Listener listener;
    {
      std::lock_guard lock(mutex_);
      if (!work_left()) {
        writing_ = false;
        changed_.notify_all();
        return;
      }
      wish = wish_;
      number = wished_;
      retry_ = false;
      listener = listener_;
    }
    const std::expected<void, std::string> written = write_(wish);
    std::optional<std::string> told;
    bool tell = false;
    {
      std::lock_guard lock(mutex_);
      std::optional<std::string> unkept = unkept_;
      if (written) {
        written_ = number;
        // A newer wish still to be written leaves an earlier failure standing.
        if (number == wished_) unkept.reset();
      } else {
        failed_ = number;
        if (wish) unkept = written.error();
      }
      if (!wish_) unkept.reset();
      tell = unkept != unkept_;
      unkept_ = unkept;
      told = unkept_;
      changed_.notify_all();
    }
    if (tell && listener) listener(told);
  }
}

}  // namespace kelpa::app
