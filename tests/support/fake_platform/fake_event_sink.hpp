#pragma once
// Events to the pages for tests: kept in order for the test to read back.

#include <mutex>
#include <string>
#include <vector>

#include "shell/event_sink.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

struct Emission {
  std::string event;
  nlohmann::ordered_json payload;
};

// Records "emit_all" (the event name, the payload as compact JSON); a failed emission is
// not kept in emissions().
class FakeEventSink final : public shell::EventSink, public CallRecorder {
 public:
  std::expected<void, std::string> emit_all(std::string_view event,
                                            const nlohmann::ordered_json& payload) override {
    if (auto failure = record("emit_all", {std::string(event), payload.dump()})) {
      return std::unexpected(*failure);
    }
    std::lock_guard lock(mutex_);
    emissions_.push_back({std::string(event), payload});
    return {};
  }

  std::vector<Emission> emissions() const {
    std::lock_guard lock(mutex_);
    return emissions_;
  }
  std::vector<nlohmann::ordered_json> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& emission : emissions_) {
      if (emission.event == event) out.push_back(emission.payload);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Emission> emissions_;
};

}  // namespace kelpa::fake_platform
