#pragma once
// How a sign-in can end without a result, and what the user is told.

#include <string>
#include <utility>

namespace kelpa::auth {

// How a browser sign-in, or the Google hand-off's wait, ended without a result.
struct SignInError {
  enum class Kind { Cancelled, NotAllowed, TimedOut, Other };

  Kind kind = Kind::Other;
  // Only for Other: the sentence itself.
  std::string text;

  static SignInError cancelled() { return {Kind::Cancelled, {}}; }
  static SignInError not_allowed() { return {Kind::NotAllowed, {}}; }
  static SignInError timed_out() { return {Kind::TimedOut, {}}; }
  static SignInError other(std::string text) { return {Kind::Other, std::move(text)}; }

  friend bool operator==(const SignInError&, const SignInError&) = default;
};

inline std::string sign_in_error_text(const SignInError& error) {
  switch (error.kind) {
    case SignInError::Kind::Cancelled:
      return "Sign-in cancelled.";
    case SignInError::Kind::NotAllowed:
      return "Kelpa Timer wasn't allowed. Sign in again whenever you're ready.";
    case SignInError::Kind::TimedOut:
      return "Sign-in took too long. Try again.";
    case SignInError::Kind::Other:
      break;
  }
  return error.text;
}

}  // namespace kelpa::auth
