#include "app/sign_in_keeper.hpp"

#include <algorithm>
#include <utility>

#include "runtime/runtime.hpp"

namespace kelpa::app {

SignInKeeper::SignInKeeper(Write write, runtime::Runtime& runtime)
    : write_(std::move(write)), runtime_(runtime) {}

SignInKeeper::~SignInKeeper() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_ && !telling_; });
}

void SignInKeeper::set_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SignInKeeper::stored(const api::Session& session) {
  std::lock_guard lock(mutex_);
  ours_.insert(ours_.begin(), {0, session.refresh_token});
}

void SignInKeeper::keep(const std::optional<api::Session>& session) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // A failure to keep a sign-in says nothing about removing it, nor the other way round.
    if (session.has_value() != wish_.has_value()) failure_.reset();
    wish_ = session;
    ++wished_;
    if (session) ours_.emplace_back(wished_, session->refresh_token);
    start = claim_writer();
  }
  tell();
  if (start) start_writer();
}

api::PersistHook SignInKeeper::persist_hook() {
  return [this](const std::optional<api::Session>& session) { keep(session); };
}

void SignInKeeper::retry() {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // Also while the newest wish is being written: should that write fail, it runs again.
    if (written_ != wished_) retry_ = true;
    start = claim_writer();
  }
  if (start) start_writer();
}

void SignInKeeper::asking(bool shown) {
  {
    std::lock_guard lock(mutex_);
    asking_ = shown;
    changed_.notify_all();
  }
  tell();
}

SignInKeeper::Finished SignInKeeper::finish(runtime::TimeSource& clock, runtime::Millis limit,
                                            runtime::Millis prompt_limit) {
  retry();
  std::unique_lock lock(mutex_);
  runtime::SteadyTime deadline = clock.steady_now() + limit;
  bool prompt_seen = false;
  while (writing_) {
    // The person may be reading the prompt: their answer is waited for, once.
    if (asking_ && !prompt_seen) {
      prompt_seen = true;
      deadline = std::max(deadline, clock.steady_now() + prompt_limit);
    }
    const runtime::SteadyTime now = clock.steady_now();
    if (now >= deadline) break;
    const bool woke =
        clock.wait_for(changed_, lock, {}, std::chrono::ceil<runtime::Millis>(deadline - now),
                       [&] { return !writing_ || (asking_ && !prompt_seen); });
    if (!woke) break;
  }
  if (written_ == wished_) return Finished::kept;
  return writing_ ? Finished::busy : Finished::failed;
}

bool SignInKeeper::settled(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return !writing_; });
}

std::optional<StoreNotice> SignInKeeper::notice() const {
  std::lock_guard lock(mutex_);
  return notice_locked();
}

std::optional<StoreNotice> SignInKeeper::notice_locked() const {
  if (asking_ && writing_) return StoreNotice{StoreNotice::Kind::asking, {}};
  if (!failure_ || written_ == wished_) return std::nullopt;
  return StoreNotice{wish_ ? StoreNotice::Kind::unkept : StoreNotice::Kind::not_removed, *failure_};
}

bool SignInKeeper::work_left() const {
  return written_ != wished_ && (failed_ != wished_ || retry_);
}

bool SignInKeeper::claim_writer() {
  if (writing_ || !work_left()) return false;
  writing_ = true;
  return true;
}

void SignInKeeper::tell() {
  std::lock_guard order(tell_mutex_);
  std::optional<StoreNotice> now;
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    now = notice_locked();
    if (now == told_) return;
    told_ = now;
    listener = listener_;
  }
  if (listener) listener(now);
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
    StoreWish wish;
    std::uint64_t number = 0;
    {
      std::lock_guard lock(mutex_);
      if (!work_left()) {
        writing_ = false;
        // The last word (a prompt no longer waited on) is told before this object may go.
        telling_ = true;
        changed_.notify_all();
        break;
      }
      wish.session = wish_;
      for (const auto& [wished, token] : ours_) wish.ours.push_back(token);
      number = wished_;
      retry_ = false;
    }
    const std::expected<void, std::string> written = write_(wish);
    {
      std::lock_guard lock(mutex_);
      if (written) {
        written_ = number;
        if (number == wished_) failure_.reset();
        // The store holds this wish now: what it held before is gone from it.
        std::erase_if(ours_, [&](const auto& entry) {
          return entry.first < number || (!wish.session && entry.first == number);
        });
      } else {
        failed_ = number;
        if (wish.session.has_value() == wish_.has_value()) failure_ = written.error();
      }
      changed_.notify_all();
    }
    tell();
  }
  tell();
  std::lock_guard lock(mutex_);
  telling_ = false;
  changed_.notify_all();
}

}  // namespace kelpa::app
