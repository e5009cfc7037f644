#pragma once
// The URL schemes of the program: a scheme-handler desktop entry made the default with
// `xdg-mime default`, start links from argv, later links from a second launch's arguments.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/deep_links.hpp"

namespace kelpa::platform::linux_desktop {

class XdgDeepLinks final : public DeepLinks {
 public:
  XdgDeepLinks(std::filesystem::path data_home, std::string identifier, std::string name,
               std::filesystem::path executable, std::vector<std::string> schemes,
               std::vector<std::string> start_args);

  // Writes the handler entry and makes it the default for every scheme, whatever answered
  // before (what an install does).
  std::expected<void, std::string> register_schemes() override;
  // At start: leaves every scheme that some handler answers as it is (the user's choice, a
  // system install's own menu entry). For a scheme nobody answers, a system install
  // (`system_entry`, the desktop id of its menu entry, which names the scheme) makes that
  // entry the default, so nothing per user points at a program a package may remove; any
  // other copy writes and sets its handler entry.
  std::expected<void, std::string> register_unanswered_schemes(
      const std::optional<std::string>& system_entry);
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

// The desktop id of the application that opens `scheme` links for this user; none when nothing
// answers them.
std::optional<std::string> default_handler_of(const std::string& scheme);

// Makes `desktop_id` the default for `scheme` links with `xdg-mime default`.
std::expected<void, std::string> set_default_handler(const std::string& desktop_id,
                                                     const std::string& scheme);

// The desktop id of an installed menu entry `identifier`.desktop of the system's data folders
// that starts `executable` and names `scheme`; none for any other copy (a build tree, a
// per-user install).
std::optional<std::string> system_entry_for(const std::string& identifier,
                                            const std::filesystem::path& executable,
                                            const std::string& scheme);

}  // namespace kelpa::platform::linux_desktop
