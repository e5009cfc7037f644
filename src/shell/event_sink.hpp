#pragma once
// Events from the native side to the pages.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelpa::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `event` with `payload` (key order kept) to every web view that listens for it.
  // Safe from any thread.
  virtual std::expected<void, std::string> emit_all(std::string_view event,
                                                    const nlohmann::ordered_json& payload) = 0;
};

}  // namespace kelpa::shell
