#pragma once
// An instance folder held as a running copy holds it, by plain system calls: its lock taken and
// its socket listening, for a test that plays the running copy (an older version's, say).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::testing {

class HeldInstanceFolder {
 public:
  explicit HeldInstanceFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    lock_ = open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    std::filesystem::remove(folder / "instance.sock");
    listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  (folder / "instance.sock").c_str());
    ok_ = flock(lock_, LOCK_EX | LOCK_NB) == 0 &&
          bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(listening_, 4) == 0;
  }
  HeldInstanceFolder(const HeldInstanceFolder&) = delete;
  HeldInstanceFolder& operator=(const HeldInstanceFolder&) = delete;
  ~HeldInstanceFolder() {
    close(listening_);
    close(lock_);
  }

  bool ok() const { return ok_; }
  int listening() const { return listening_; }

  // Takes one connection, reads its whole message and answers `reply`: the message, or none
  // once stop() was called.
  std::optional<std::string> serve_one(std::string_view reply) {
    const int client = accept(listening_, nullptr, nullptr);
    if (client < 0) return std::nullopt;
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
      message.append(buffer, static_cast<std::size_t>(n));
    (void)!write(client, reply.data(), reply.size());
    close(client);
    return message;
  }

  // Wakes a serve_one() that waits.
  void stop() { shutdown(listening_, SHUT_RDWR); }

 private:
  int lock_ = -1;
  int listening_ = -1;
  bool ok_ = false;
};

}  // namespace kelpa::testing
