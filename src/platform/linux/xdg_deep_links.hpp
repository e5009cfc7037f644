#pragma once
// The URL schemes of the program: a scheme-handler desktop entry made the default with
// `xdg-mime default`, start links from argv, later links from a second launch's arguments.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/deep_links.hpp"

namespace kelpa::platform::linux_desktop {

class XdgDeepLinks final : public DeepLinks {
 public:
  XdgDeepLinks(std::filesystem::path data_home, std::string identifier, std::string name,
               std::filesystem::path executable, std::vector<std::string> schemes,
               std::vector<std::string> start_args);

  std::expected<void, std::string> register_schemes() override;
  std::expected<std::vector<std::string>, std::string> start_urls() override;
  void announce_from_arguments(const std::vector<std::string>& args) override;
  void set_new_url_handler(std::function<void(const std::string& payload)> handler) override;

  std::filesystem::path entry_path() const;
  std::string entry_text() const;
  // The arguments after the program whose scheme is one of ours (ASCII case-insensitive).
  std::vector<std::string> links_among(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path data_home_;
  std::string identifier_;
  std::string name_;
  std::filesystem::path executable_;
  std::vector<std::string> schemes_;
  std::vector<std::string> start_args_;
  std::function<void(const std::string&)> handler_;
};

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; empty when neither is usable.
std::filesystem::path data_home_from_environment();

}  // namespace kelpa::platform::linux_desktop
