#pragma once
// The program's URL scheme: registration with the desktop, the links it was started with, and
// links that arrive later (a second launch hands its arguments over).

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kelpa::platform {

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;

  // Makes this program the desktop's handler of the configured schemes.
  virtual std::expected<void, std::string> register_schemes() = 0;
  // The links of the configured schemes among the program's own start arguments.
  virtual std::expected<std::vector<std::string>, std::string> start_urls() = 0;
  // Announces the links of the configured schemes among `args` (a later launch's argument
  // list, program first) through the new-URL handler; nothing when there are none.
  virtual void announce_from_arguments(const std::vector<std::string>& args) = 0;
  // Receives each announcement: a JSON array of URL texts, as text.
  virtual void set_new_url_handler(std::function<void(const std::string& payload)> handler) = 0;
};

}  // namespace kelpa::platform
