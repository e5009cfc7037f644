#pragma once
// One running instance per user and machine: a later launch hands its arguments and working
// folder to the running one and ends.

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kelpa::platform {

enum class InstanceRole {
  primary,    // this process is the running instance
  secondary,  // another instance runs and has received the arguments: end this process
};

// On the UI thread of the running instance: the later launch's arguments (program first) and
// its working folder.
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& working_dir)>;

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Becomes the running instance, or hands `args` and `working_dir` to the one that runs.
  // `handler` serves later launches while this process is primary.
  virtual std::expected<InstanceRole, std::string> acquire(const std::vector<std::string>& args,
                                                           const std::string& working_dir,
                                                           SecondInstanceHandler handler) = 0;
};

}  // namespace kelpa::platform
