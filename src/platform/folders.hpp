#pragma once
// Where the program keeps its data and finds its installed resources.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::platform {

class Folders {
 public:
  virtual ~Folders() = default;
  // The application data folder ("settings.json" lives there). It may not exist yet.
  virtual std::expected<std::filesystem::path, std::string> data_dir() = 0;
  // The installed package's resource folder ("third-party-notices.txt" and the like).
  virtual std::expected<std::filesystem::path, std::string> resource_dir() = 0;
};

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
