#include "app/sign_in_keeper.hpp"

#include <algorithm>
#include <utility>

#include "runtime/runtime.hpp"

namespace kelpa::app {

SignInKeeper::SignInKeeper(Write write, runtime::Runtime& runtime)
    : SignInKeeper(Calls{std::move(write), {}, {}}, runtime) {}

SignInKeeper::SignInKeeper(Calls calls, runtime::Runtime& runtime)
    : calls_(std::move(calls)), runtime_(runtime) {}

SignInKeeper::~SignInKeeper() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_ && !telling_; });
}

void SignInKeeper::set_listener(Listener listener) {
  {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  // A notice that came before the listener is told now.
  {
    std::lock_guard order(tell_mutex_);
    std::lock_guard lock(mutex_);
    told_.reset();
  }
  tell();
}

void SignInKeeper::set_read_listener(ReadListener listener) {
  std::lock_guard lock(mutex_);
  read_listener_ = std::move(listener);
}

void SignInKeeper::stored(const api::Session& session) {
  std::lock_guard lock(mutex_);
  ours_.insert(ours_.begin(), {0, session.refresh_token});
}

ReadVerdict SignInKeeper::start(std::chrono::milliseconds wait) {
  bool begin = false;
  {
    std::lock_guard lock(mutex_);
    if (!calls_.read) return {};
    read_due_ = true;
    whatever_held_ = true;
    begin = claim_writer();
  }
  if (begin) start_writer();
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return verdict_.has_value(); });
  if (verdict_) return *verdict_;
  // Decided under the lock the answer is given with: it is told either here or later.
  late_ = true;
  return judge_read(std::nullopt, since_, asking_);
}

void SignInKeeper::sign_in_started() {
  std::lock_guard lock(mutex_);
  if (since_ == SinceStart::nothing || since_ == SinceStart::sign_in_failed)
    since_ = SinceStart::signing_in;
}

void SignInKeeper::sign_in_ended() {
  ReadVerdict verdict;
  bool told = false;
  bool start = false;
  ReadListener listener;
  {
    std::lock_guard lock(mutex_);
    // A sign-in that brought a Session made the persist hook say so.
    if (since_ != SinceStart::signing_in) return;
    since_ = SinceStart::sign_in_failed;
    told = judge(verdict);
    listener = read_listener_;
    start = claim_writer();
  }
  tell();
  if (told && listener) listener(verdict);
  if (start) start_writer();
}

bool SignInKeeper::judge(ReadVerdict& verdict) {
  if (!answer_ || settled_) return false;
  verdict = judge_read(answer_, since_, asking_);
  // What the store held is known now, or stays unknown until a write replaces it.
  if (answer_->kind != StoreRead::Kind::failed) whatever_held_ = false;
  if (verdict.ours && answer_->session) {
    std::erase_if(ours_, [](const auto& entry) { return entry.first == 0; });
    ours_.insert(ours_.begin(), {0, answer_->session->refresh_token});
  }
  if (verdict.remove && (wish_ || wished_ == 0)) {
    // The keeper's own removal: it says nothing of what the user did.
    failure_.reset();
    wish_.reset();
    ++wished_;
  }
  read_again_ = verdict.read_again;
  settled_ = since_ != SinceStart::signing_in && !verdict.read_again;
  verdict_ = verdict;
  return late_ && !quitting_ && verdict.start != ReadVerdict::Start::as_it_is;
}

void SignInKeeper::keep(const std::optional<api::Session>& session) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // A failure to keep a sign-in says nothing about removing it, nor the other way round.
    if (session.has_value() != wish_.has_value()) failure_.reset();
    wish_ = session;
    ++wished_;
    since_ = session ? SinceStart::signed_in : SinceStart::signed_out;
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
    if (read_again_ && !reading_ && !quitting_) {
      read_again_ = false;
      read_due_ = true;
    }
    start = claim_writer();
  }
  if (start) start_writer();
}

void SignInKeeper::asking(bool shown) {
  ReadVerdict verdict;
  bool told = false;
  ReadListener listener;
  {
    std::lock_guard lock(mutex_);
    asking_ = shown;
    changed_.notify_all();
    if (reading_ && late_ && !quitting_) {
      verdict = judge_read(std::nullopt, since_, shown);
      told = verdict.start != ReadVerdict::Start::as_it_is;
      listener = read_listener_;
    }
  }
  tell();
  if (told && listener) listener(verdict);
}

SignInKeeper::Finished SignInKeeper::finish(runtime::TimeSource& clock, runtime::Millis limit,
                                            runtime::Millis prompt_limit) {
  bool dismiss = false;
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    read_due_ = false;
    dismiss = reading_;
  }
  // The read's prompt has nobody left to take its answer.
  if (dismiss && calls_.dismiss_prompts) calls_.dismiss_prompts();
  retry();
  std::unique_lock lock(mutex_);
  runtime::SteadyTime deadline = clock.steady_now() + limit;
  bool prompt_seen = false;
  const auto write_asks = [this] { return asking_ && !reading_; };
  while (writing_) {
    // The person may be reading a write's prompt: their answer is waited for, once.
    if (write_asks() && !prompt_seen) {
      prompt_seen = true;
      deadline = std::max(deadline, clock.steady_now() + prompt_limit);
    }
    const runtime::SteadyTime now = clock.steady_now();
    if (now >= deadline) break;
    const bool woke =
        clock.wait_for(changed_, lock, {}, std::chrono::ceil<runtime::Millis>(deadline - now),
                       [&] { return !writing_ || (write_asks() && !prompt_seen); });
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
  // The read's prompt is start-up's to tell, through the read listener, until a wish waits
  // behind it: the unlock it asks for then keeps (or removes) the user's sign-in.
  if (asking_ && writing_ && (!reading_ || written_ != wished_))
    return StoreNotice{StoreNotice::Kind::asking, {}, {}};
  if (!failure_ || written_ == wished_) return std::nullopt;
  if (wish_) return StoreNotice{StoreNotice::Kind::unkept, failure_->reason, {}};
  if (failure_->unrecorded)
    return StoreNotice{StoreNotice::Kind::unrecorded, failure_->reason, *failure_->unrecorded};
  return StoreNotice{StoreNotice::Kind::not_removed, failure_->reason, {}};
}

bool SignInKeeper::work_left() const {
  return (read_due_ && !quitting_) || (written_ != wished_ && (failed_ != wished_ || retry_));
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
  // call is under way any more.
  struct Ends {
    SignInKeeper* keeper;
    explicit Ends(SignInKeeper* k) : keeper(k) {}
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;
    ~Ends() {
      if (keeper == nullptr) return;
      std::lock_guard lock(keeper->mutex_);
      keeper->writing_ = false;
      keeper->reading_ = false;
      keeper->changed_.notify_all();
    }
  };
  auto ends = std::make_shared<Ends>(this);
  (void)runtime_.spawn([ends](std::stop_token) {
    ends->keeper->write_until_done();
    ends->keeper = nullptr;
  });
}

void SignInKeeper::read_store() {
  const StoreRead answer = calls_.read();
  ReadVerdict verdict;
  bool told = false;
  ReadListener listener;
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
    answer_ = answer;
    settled_ = false;
    told = judge(verdict);
    listener = read_listener_;
    changed_.notify_all();
  }
  if (told && listener) listener(verdict);
  tell();
}

void SignInKeeper::write_until_done() {
  for (;;) {
    StoreWish wish;
    std::uint64_t number = 0;
    bool read = false;
    {
      std::lock_guard lock(mutex_);
      if (!work_left()) {
        writing_ = false;
        // The last word (a prompt no longer waited on) is told before this object may go.
        telling_ = true;
        changed_.notify_all();
        break;
      }
      if (read_due_ && !quitting_) {
        read_due_ = false;
        reading_ = true;
        read = true;
      } else {
        wish.session = wish_;
        for (const auto& [wished, token] : ours_) wish.ours.push_back(token);
        wish.whatever_held = whatever_held_;
        number = wished_;
        retry_ = false;
      }
    }
    if (read) {
      read_store();
      continue;
    }
    const std::expected<void, StoreFailure> written = calls_.write(wish);
    {
      std::lock_guard lock(mutex_);
      if (written) {
        written_ = number;
        if (number == wished_) failure_.reset();
        // The store holds this wish now: what it held before is gone from it.
        whatever_held_ = false;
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
