// links: kelpa_auth
// The stored sign-in's reader: any text either reads back to itself or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/session_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto session = kelpa::auth::read_session_json(text)) {
    if (kelpa::auth::read_session_json(kelpa::auth::write_session_json(*session)) != session)
      std::abort();
  }
  return 0;
}
