#pragma once
// The typed ways an authorised request to the service can fail.

#include <string>
#include <utility>

namespace kelpa::api {

// Why an authorised request produced no reply. For SignInEnded and NeedsConsent the stored
// sign-in is already gone from memory and from the credential store; for Other it is kept.
struct ApiError {
  enum class Kind { SignInEnded, NeedsConsent, Other };

  Kind kind = Kind::Other;
  // The sentence for the user of Other; empty otherwise.
  std::string text;

  static ApiError sign_in_ended() { return {Kind::SignInEnded, {}}; }
  static ApiError needs_consent() { return {Kind::NeedsConsent, {}}; }
  static ApiError other(std::string text) { return {Kind::Other, std::move(text)}; }

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

}  // namespace kelpa::api
