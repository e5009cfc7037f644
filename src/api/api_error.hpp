#pragma once
// The typed ways an authorised request to the service can fail.

#include <string>
#include <string_view>
#include <utility>

namespace kelpa::api {

// What a token answer whose token holds a control character is shown as: such a token can't go
// into a request, so the sign-in is of no use.
inline constexpr std::string_view kUnusableSignInText =
    "Kelpa sent a sign-in that Kelpa Timer can't use. Sign in again.";

// Why an authorised request produced no reply. For SignInEnded and NeedsConsent the stored
// sign-in is already gone from memory and from the credential store; for Other it is kept.
struct ApiError {
  enum class Kind { SignInEnded, NeedsConsent, Other };

  Kind kind = Kind::Other;
  // A sentence for the user: always for Other; for SignInEnded when it ended for a reason of
  // its own; empty otherwise.
  std::string text;

  static ApiError sign_in_ended() { return {Kind::SignInEnded, {}}; }
  // The service handed out tokens that no request can carry.
  static ApiError sign_in_unusable() {
    return {Kind::SignInEnded, std::string(kUnusableSignInText)};
  }
  static ApiError needs_consent() { return {Kind::NeedsConsent, {}}; }
  static ApiError other(std::string text) { return {Kind::Other, std::move(text)}; }

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

}  // namespace kelpa::api
