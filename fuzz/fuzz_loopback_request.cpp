// links: kelpa_auth
// The loopback listener's judges of a browser's request head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/callback_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const std::string line = kelpa::auth::request_line(head);
  const auto verdict =
      kelpa::auth::check_callback_request(line, "state-token", "https://kelpa.work");
  if (verdict.kind == kelpa::auth::CallbackVerdict::Kind::code && verdict.code.empty())
    std::abort();
  if (auto code = kelpa::auth::check_desktop_request(line, "challenge"); code && code->empty())
    std::abort();
  return 0;
}
