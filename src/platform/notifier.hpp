#pragma once
// Desktop notifications.

#include <expected>
#include <string>

namespace kelpa::platform {

struct Notification {
  std::string title;
  std::string body;  // plain text; the back end escapes markup itself
  bool operator==(const Notification&) const = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Blocks for at most a short call timeout. Not to be called on the UI thread.
  virtual std::expected<void, std::string> show(const Notification& notification) = 0;
};

}  // namespace kelpa::platform
