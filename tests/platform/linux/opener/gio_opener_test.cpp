#include "platform/linux/opener/gio_opener.hpp"

#include <gtest/gtest.h>

namespace kelpa::platform::linux_desktop {
namespace {

TEST(GioOpener, OpensOnlyWebMailTelephoneAndFileLinks) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://kelpa.example/focus", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://kelpa.example/", true},
      {"mailto:team@kelpa.example", true},
      {"tel:+4930123456", true},
      {"file:///tmp/notices.txt", true},
      {"javascript:alert(1)", false},
      {"kelpa://open?path=/focus", false},
      {"ftp://example.com/", false},
      {"smb://server/share", false},
      {"/etc/passwd", false},
      {"", false},
      {"https", false},
      {"x-scheme-handler/https:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;

  GioOpener opener;
  for (const char* refused : {"javascript:alert(1)", "ssh://host", "kelpa://quick-bar"}) {
    auto opened = opener.open_url(refused);
    ASSERT_FALSE(opened.has_value()) << refused;
    EXPECT_EQ(opened.error(), "Kelpa Timer opens only web, mail, telephone and file links");
  }
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
