#pragma once
// Opening links and files with the desktop's default handlers through GIO (no shell).

#include "platform/opener.hpp"

namespace kelpa::platform::linux_desktop {

// http, https, mailto, tel and file, compared without regard to ASCII case.
bool opener_allows(std::string_view url);

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  // On the UI thread: the fallback window is a GTK window.
  std::expected<void, std::string> open_text_file(const std::filesystem::path& path,
                                                  const std::string& title) override;
};

}  // namespace kelpa::platform::linux_desktop
