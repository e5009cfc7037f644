// links: kelpa_platform_linux
// A later launch's hand-over as the running instance reads it: any bytes are read or refused,
// and what reads writes back to the same arguments and working folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/single_instance/unix_single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ld = kelpa::platform::linux_desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto hand_over = ld::read_hand_over(text)) {
    auto again = ld::read_hand_over(ld::hand_over_message(hand_over->first, hand_over->second));
    if (!again || *again != *hand_over) std::abort();
  }
  return 0;
}
