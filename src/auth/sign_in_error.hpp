#pragma once
// How a sign-in can end without a result, and what the user is told.

#include <string>
#include <utility>

namespace kelpa::auth {

// How a browser sign-in, or the Google hand-off's wait, ended without a result.
struct SignInError {
  enum class Kind { cancelled, not_allowed, timed_out, other };

  Kind kind = Kind::other;
  // Only for `other`: the sentence itself.
  std::string text;

  static SignInError cancelled() { return {Kind::cancelled, {}}; }
  static SignInError not_allowed() { return {Kind::not_allowed, {}}; }
  static SignInError timed_out() { return {Kind::timed_out, {}}; }
  static SignInError other(std::string text) { return {Kind::other, std::move(text)}; }

  friend bool operator==(const SignInError&, const SignInError&) = default;
};

inline std::string sign_in_error_text(const SignInError& error) {
  switch (error.kind) {
    case SignInError::Kind::cancelled:
      return "Sign-in cancelled.";
    case SignInError::Kind::not_allowed:
      return "Kelpa Timer wasn't allowed. Sign in again whenever you're ready.";
    case SignInError::Kind::timed_out:
      return "Sign-in took too long. Try again.";
    case SignInError::Kind::other:
      break;
  }
  return error.text;
}

}  // namespace kelpa::auth
