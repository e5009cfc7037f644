#pragma once
// The typed ways an authorised request to the service can fail.

#include <string>
#include <utility>

namespace kelpa::api {

// Why an authorised request produced no reply. For `sign_in_ended` and `needs_consent` the stored
// sign-in is already gone from memory and from the credential store; for `other` it is kept.
struct ApiError {
  enum class Kind { sign_in_ended, needs_consent, other };

  Kind kind = Kind::other;
  // The sentence for the user of `other`; empty otherwise.
  std::string text;

  static ApiError sign_in_ended() { return {Kind::sign_in_ended, {}}; }
  static ApiError needs_consent() { return {Kind::needs_consent, {}}; }
  static ApiError other(std::string text) { return {Kind::other, std::move(text)}; }

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

}  // namespace kelpa::api
