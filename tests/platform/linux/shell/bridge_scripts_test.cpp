/*
 * Checks the page patterns bridge_page_patterns gives each window, once a remote capability naming
 * two origins is added to the compiled-in access control. The popover gets only the app's own
 * scheme, main and quickbar get the remote origins without their port, and a window that no
 * capability names gets none.
 */
#include "platform/linux/shell/bridge_scripts.hpp"

#include <gtest/gtest.h>

#include "shell/remote_capability.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

TEST(BridgePages, AreTheOriginsTheWindowsCapabilitiesName) {
  auto access = shell::AccessControl::compiled_in();
  ASSERT_TRUE(access) << access.error();
  const std::vector<std::string> origins{"https://kelpa.work", "http://127.0.0.1:8123"};
  ASSERT_TRUE(access->add_capability(shell::remote_capability(origins)));
  struct Case {
    const char* window;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"popover", {"kelpa-app://localhost/*"}},
      // WebKit's patterns carry no port.
      {"main", {"https://kelpa.work/*", "http://127.0.0.1/*"}},
      {"quickbar", {"https://kelpa.work/*", "http://127.0.0.1/*"}},
      {"popout-1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(bridge_page_patterns(*access, c.window), c.pages);
  }
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
