#pragma once
// Web data kept by earlier builds in WebKit's default places, named after the program
// ($XDG_DATA_HOME/kelpa-timer, beside the per-user install, and $XDG_CACHE_HOME/kelpa-timer),
// moved once into the folders the web context now gets, so that an update keeps the pages'
// local storage and databases.

#include <filesystem>
#include <string>
#include <vector>

namespace kelpa::platform::linux_desktop {

struct WebDataPlaces {
  std::filesystem::path old_data;   // WebKit's entries among other files (the install tree's)
  std::filesystem::path new_data;   // a folder of the web data alone
  std::filesystem::path old_cache;  // WebKit's alone
  std::filesystem::path new_cache;
};

// Moves only where the new folder does not exist yet, and only by renames, so that the data
// is in its old place or whole in its new one, never split: WebKit's entries go one by one
// into "<new_data>.moving", which becomes new_data in one rename once all are there. A move
// that a crash interrupted is finished at the next start; one that fails is put back. Gives
// one text per place that could not be moved (another file system, say); its data stays where
// it was. Call before any web view exists, with the instance lock held.
std::vector<std::string> move_old_web_data(const WebDataPlaces& places);

}  // namespace kelpa::platform::linux_desktop
