#pragma once
// What every fake shares: a thread-safe log of calls with their arguments as text, and
// failures the test asks for by call name.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::fake_platform {

struct Call {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const Call&) const = default;
};

class CallRecorder {
 public:
  // Every later call named `name` fails with `text` (and is still recorded).
  void fail(const std::string& name, std::string text);
  // Only the next call named `name` fails.
  void fail_once(const std::string& name, std::string text);
  void clear_failures();

  std::vector<Call> calls() const;
  std::vector<Call> calls(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  // The names of the calls so far, in order.
  std::vector<std::string> call_names() const;
  void clear_calls();

 protected:
  // Records the call; the failure text when the test asked this call to fail.
  std::optional<std::string> record(std::string name, std::vector<std::string> args = {});

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::map<std::string, std::string, std::less<>> failures_once_;
};

}  // namespace kelpa::fake_platform
