#pragma once
// Where the program keeps its data and finds its installed resources, and the user's base
// folders (XDG base directories) everything else is found under.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::platform {

class Folders {
 public:
  virtual ~Folders() = default;
  // The application data folder ("settings.json" lives there). It may not exist yet.
  virtual std::expected<std::filesystem::path, std::string> data_dir() = 0;
  // The installed package's resource folder ("third-party-notices.txt" and the like).
  virtual std::expected<std::filesystem::path, std::string> resource_dir() = 0;
};

// The user's own home: $HOME when it is an absolute folder of this user's (not the caller's
// under sudo, say), else the account's home folder; empty without one.
std::filesystem::path own_home();

// The user's base folders, read from the environment at each call: the variable when it names
// an absolute path, else the default under own_home(); empty when neither is usable.
std::filesystem::path data_home();    // $XDG_DATA_HOME, else $HOME/.local/share
std::filesystem::path config_home();  // $XDG_CONFIG_HOME, else $HOME/.config
std::filesystem::path cache_home();   // $XDG_CACHE_HOME, else $HOME/.cache

// The user's data folder, then the absolute ones of $XDG_DATA_DIRS (/usr/local/share and
// /usr/share when it is unset or empty).
std::vector<std::filesystem::path> data_folders();

// The program's own folders under the data and cache homes; empty when their home is.
std::filesystem::path own_data_dir(std::string_view identifier);
std::filesystem::path own_cache_dir(std::string_view identifier);

// $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>. A relative or empty
// XDG_DATA_HOME is ignored, as the base-directory rules say. None without a usable HOME.
std::optional<std::filesystem::path> data_dir_for(std::string_view identifier,
                                                  std::optional<std::string_view> xdg_data_home,
                                                  std::optional<std::string_view> home);

// The running program's own file, from /proc/self/exe (never the environment).
std::expected<std::filesystem::path, std::string> executable_file();

// <prefix>/share/kelpa-timer for an executable at <prefix>/bin/<name>.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

// Reads the environment for the data folder and /proc/self/exe (never the environment) for
// the resource folder.
class SystemFolders final : public Folders {
 public:
  explicit SystemFolders(std::string identifier);
  std::expected<std::filesystem::path, std::string> data_dir() override;
  std::expected<std::filesystem::path, std::string> resource_dir() override;

 private:
  std::string identifier_;
};

}  // namespace kelpa::platform
