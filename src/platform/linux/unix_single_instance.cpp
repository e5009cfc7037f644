/*
 * Decides whether this launch is the user's first one or hands its arguments to the running one.
 * acquire makes and checks a private folder, then tries a non-blocking flock on instance.lock
 * inside it. The winner keeps the lock descriptor, binds instance.sock and serves it through GLib
 * fd watches in Server. A loser connects, writes the JSON from hand_over_message, half-closes and
 * waits for a one-line reply. On the serving side, each accepted connection gathers bytes until
 * end of stream; read_hand_over parses them, and finish answers "ok" or "refused: reason" before
 * calling the handler. The lock, not the socket file, decides the role.
 */
#include "platform/linux/unix_single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

namespace kelpa::platform::linux_desktop {
namespace {

// Limit on one connection's buffered bytes; the reader refuses the hand-over once the total passes
// it.
constexpr std::size_t kMaxHandOver = 256 * 1024;
// How long each poll in the later launch waits for more of the reply before it stops reading.
constexpr int kReplyTimeoutMs = 5000;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// SO_PEERCRED gives the peer's credentials from connect time; a failed getsockopt counts as
// another user.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The path must leave room for the terminating NUL: with Linux's 108-byte sun_path, a
// 107-character path fits and a 108-character one is refused.
std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    return std::unexpected("the socket path " + text + " is too long");
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that already closed into an EPIPE failure instead of a SIGPIPE
    // that would end the process; a short send just advances the view and loops.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// EEXIST lets an existing folder pass, but lstat then requires a real directory (not a symlink),
// owned by this user, with no group or other bits: mode 0755 fails because 0755 & 077 is 055.
std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("can't make " + folder.string()));
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0)
    return std::unexpected(errno_text("can't look at " + folder.string()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(folder.string() + " is not a private folder of this user");
  }
  return {};
}

}  // namespace

std::string hand_over_message(const std::vector<std::string>& args, const std::string& cwd) {
  nlohmann::ordered_json message = {{"args", args}, {"cwd", cwd}};
  // Compact output; the replace handler substitutes invalid UTF-8 in arguments instead of
  // throwing, so any byte strings can be sent.
  return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<std::pair<std::vector<std::string>, std::string>, std::string> read_hand_over(
    std::string_view message) {
  // Parses without exceptions: bad JSON yields a discarded value, checked next.
  nlohmann::json doc = nlohmann::json::parse(message, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("the hand-over isn't JSON"));
  if (!doc.is_object()) return std::unexpected(std::string("the hand-over isn't a JSON object"));
  auto args = doc.find("args");
  auto cwd = doc.find("cwd");
  // An empty args array is refused as well, so an accepted hand-over always carries at least one
  // argument; keys other than args and cwd are ignored.
  if (args == doc.end() || !args->is_array() || args->empty()) {
    return std::unexpected(std::string("the hand-over has no argument list"));
  }
  if (cwd == doc.end() || !cwd->is_string()) {
    return std::unexpected(std::string("the hand-over has no working folder"));
  }
  std::vector<std::string> list;
  for (const auto& arg : *args) {
    if (!arg.is_string())
      return std::unexpected(std::string("the hand-over's arguments aren't texts"));
    list.push_back(arg.get<std::string>());
  }
  return std::pair{std::move(list), cwd->get<std::string>()};
}

// The listening socket and the connections being read, all on the GLib main context.
struct UnixSingleInstance::Server {
  // Stay -1 and 0 until acquire fills them, which is what the destructor tests.
  int listen_fd = -1;
  guint listen_source = 0;
  SecondInstanceHandler handler;
  struct Connection {
    guint source = 0;
    std::string data;
  };
  // Keyed by the client descriptor; each entry stands for an open fd and its GLib watch until
  // finish or destruction.
  std::map<int, Connection> connections;

  // Watches are removed before their descriptors close, because each watch's callback holds a raw
  // pointer to this Server.
  ~Server() {
    for (auto& [fd, connection] : connections) {
      g_source_remove(connection.source);
      close(fd);
    }
    if (listen_source != 0) g_source_remove(listen_source);
    if (listen_fd >= 0) close(listen_fd);
  }

  static gboolean on_listen(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Server*>(data);
    // Accepted sockets are non-blocking so on_readable can drain until EAGAIN without stalling the
    // main loop; a failed accept leaves the listener running.
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    // A peer of another user is closed without any reply.
    if (!same_user(client)) {
      close(client);
      return G_SOURCE_CONTINUE;
    }
    Connection& connection = self->connections[client];
    connection.source =
        g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      &Server::on_readable, self);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Server*>(data);
    Connection& connection = self->connections[fd];
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      // Everything available has been read; keep the watch for the rest of the message.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (n > 0) {
        connection.data.append(buffer, static_cast<std::size_t>(n));
        // Checked after each append, so up to kMaxHandOver plus one 4096-byte chunk can be
        // buffered before the refusal.
        if (connection.data.size() > kMaxHandOver) {
          self->finish(fd, std::unexpected(std::string("the hand-over is too long")));
          return G_SOURCE_REMOVE;
        }
        continue;
      }
      // End of the message (or a broken connection, which reads as a bad message).
      auto hand_over = n == 0 ? read_hand_over(connection.data)
                              : std::unexpected(errno_text("can't read the hand-over"));
      self->finish(fd, std::move(hand_over));
      return G_SOURCE_REMOVE;
    }
  }

  void finish(
      int fd,
      std::expected<std::pair<std::vector<std::string>, std::string>, std::string> hand_over) {
    // The caller returns G_SOURCE_REMOVE, which drops the connection's watch.
    connections.erase(fd);
    if (hand_over) {
      write_all(fd, "ok\n");
    } else {
      write_all(fd, "refused: " + hand_over.error() + "\n");
      std::fprintf(stderr, "Kelpa Timer couldn't take over a second launch: %s\n",
                   hand_over.error().c_str());
    }
    close(fd);
    // The handler runs only after the reply is written and the socket closed, so the later launch
    // gets "ok" without waiting for the handling itself.
    if (hand_over && handler) handler(hand_over->first, hand_over->second);
  }
};

UnixSingleInstance::UnixSingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The server goes first, removing its watches and closing the sockets; closing the lock descriptor
// then releases the flock.
UnixSingleInstance::~UnixSingleInstance() {
  server_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::expected<InstanceRole, std::string> UnixSingleInstance::acquire(
    const std::vector<std::string>& args, const std::string& working_dir,
    SecondInstanceHandler handler) {
  if (folder_.empty())
    return std::unexpected(std::string("there is no runtime folder (XDG_RUNTIME_DIR)"));
  if (auto ok = private_folder(folder_); !ok) return std::unexpected(ok.error());
  auto address = address_of(socket_path());
  if (!address) return std::unexpected(address.error());

  const std::filesystem::path lock_path = folder_ / "instance.lock";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text("can't open " + lock_path.string()));
  // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK; a lock taken here lasts as
  // long as lock_fd_ stays open.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = fd;
    // A socket file left by an earlier instance is removed so that bind doesn't fail with
    // EADDRINUSE; holding the lock means no live instance is serving it.
    unlink(socket_path().c_str());
    auto server = std::make_unique<Server>();
    server->handler = std::move(handler);
    server->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server->listen_fd < 0) return std::unexpected(errno_text("can't make the instance socket"));
    if (bind(server->listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
        listen(server->listen_fd, 8) != 0) {
      return std::unexpected(errno_text("can't listen on " + socket_path().string()));
    }
    // The watch gets the raw Server pointer, which stays valid while server_ owns the Server.
    server->listen_source =
        g_unix_fd_add(server->listen_fd, G_IO_IN, &Server::on_listen, server.get());
    server_ = std::move(server);
    return InstanceRole::primary;
  }
  // errno is saved before close can overwrite it.
  int lock_error = errno;
  close(fd);
  if (lock_error != EWOULDBLOCK) {
    errno = lock_error;
    return std::unexpected(errno_text("can't lock " + lock_path.string()));
  }

  // Another instance holds the lock; it may still be binding its socket.
  int client = -1;
  // Up to 50 attempts 100 ms apart (about 5 seconds) cover a primary that holds the lock but has
  // not yet bound or started listening.
  for (int attempt = 0; attempt < 50; ++attempt) {
    client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return std::unexpected(errno_text("can't make a socket"));
    if (connect(client, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    close(client);
    client = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (client < 0) return std::unexpected(std::string("the running Kelpa Timer doesn't answer"));
  if (!same_user(client)) {
    close(client);
    return std::unexpected(std::string("the instance socket belongs to another user"));
  }
  // shutdown(SHUT_WR) sends the end of stream that tells the primary the message is complete.
  if (!write_all(client, hand_over_message(args, working_dir)) || shutdown(client, SHUT_WR) != 0) {
    auto message = errno_text("can't hand the launch over");
    close(client);
    return std::unexpected(message);
  }
  std::string reply;
  char buffer[512];
  for (;;) {
    pollfd waiting{client, POLLIN, 0};
    int ready = poll(&waiting, 1, kReplyTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or a poll error ends the wait with whatever reply has arrived.
    if (ready <= 0) break;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Stops at end of stream, on an error, or once more than 4096 bytes have been gathered.
    if (n <= 0 || reply.size() > 4096) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(client);
  if (reply == "ok\n") return InstanceRole::secondary;
  if (reply.starts_with("refused: ")) {
    // Drops the 9-character "refused: " prefix and the final newline: "refused: bad\n" (13
    // characters) gives substr(9, 3), which is "bad".
    return std::unexpected("the running Kelpa Timer refused the hand-over (" +
                           reply.substr(9, reply.size() - 10) + ")");
  }
  return std::unexpected(std::string("the running Kelpa Timer didn't confirm the hand-over"));
}

// Empty when XDG_RUNTIME_DIR is unset or relative; acquire then reports that there is no runtime
// folder.
std::filesystem::path instance_folder_from_environment(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || !std::filesystem::path(runtime).is_absolute()) return {};
  return std::filesystem::path(runtime) / identifier;
}

}  // namespace kelpa::platform::linux_desktop
