#include "platform/linux/single_instance/unix_single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/folders.hpp"
#include "platform/machine_id.hpp"
#include "util/posix.hpp"

#ifndef KELPA_TEST_SEAMS
#define KELPA_TEST_SEAMS 0
#endif

namespace kelpa::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxHandOver = 256 * 1024;
// Pending connections the listening socket holds before the running instance takes them.
constexpr int kBacklog = 32;
// Accepted in one turn of the main loop, so that a stream of connections cannot starve it.
constexpr int kAcceptsPerTurn = 32;
// How long the socket is left alone while the process has no descriptor to spare.
constexpr guint kAcceptBackOffMs = 250;
// Microseconds without a silent connection closed after which the next one is reported again.
constexpr gint64 kQuietFlood = 60 * G_USEC_PER_SEC;

using util::errno_text;

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The address of the socket `name` in `folder`. A path longer than an address holds (107
// bytes) is reached through a descriptor of the folder, /proc/self/fd/<n>/<name>, which stays
// open as long as this does.
class SocketAddress {
 public:
  static std::expected<SocketAddress, std::string> in(const std::filesystem::path& folder,
                                                      const std::string& name) {
    SocketAddress out;
    std::string text = (folder / name).string();
    if (text.size() >= sizeof out.address_.sun_path) {
      out.folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (out.folder_fd_ < 0) return std::unexpected(errno_text("can't open " + folder.string()));
      text = "/proc/self/fd/" + std::to_string(out.folder_fd_) + "/" + name;
      if (text.size() >= sizeof out.address_.sun_path)
        return std::unexpected("the socket path " + (folder / name).string() + " is too long");
    }
    out.address_.sun_family = AF_UNIX;
    std::memcpy(out.address_.sun_path, text.c_str(), text.size() + 1);
    return out;
  }
  SocketAddress(SocketAddress&& other) noexcept
      : address_(other.address_), folder_fd_(std::exchange(other.folder_fd_, -1)) {}
  SocketAddress& operator=(SocketAddress&&) = delete;
  ~SocketAddress() {
    if (folder_fd_ >= 0) close(folder_fd_);
  }
  const sockaddr_un& address() const { return address_; }

 private:
  SocketAddress() = default;
  sockaddr_un address_{};
  int folder_fd_ = -1;
};

std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
  // Parents that aren't there yet (a new account's ~/.cache) are made the user's alone.
  std::vector<std::filesystem::path> missing;
  for (auto p = folder.parent_path(); p.has_relative_path(); p = p.parent_path()) {
    struct stat info {};
    if (lstat(p.c_str(), &info) == 0 || errno != ENOENT) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(errno_text("can't make " + it->string()));
  }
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

using SteadyClock = std::chrono::steady_clock;

// The lock in `folder`, taken without waiting: its descriptor, -1 while another process holds
// it, or why it can't be had. Made only where `create`.
std::expected<int, std::string> take_lock(const std::filesystem::path& folder, bool create) {
  const std::filesystem::path path = folder / "instance.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return std::unexpected(errno_text("can't open " + path.string()));
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return -1;
  return std::unexpected(errno_text("can't lock " + path.string(), error));
}

// The lock in `folder` once the process that holds it has ended, if that is by `limit`: its
// descriptor, or -1.
int take_lock_when_free(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  for (;;) {
    auto lock = take_lock(folder, true);
    if (lock && *lock >= 0) return *lock;
    if (!lock || SteadyClock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// An older version's copy runs in `folder`: the folder is this user's, not `own` by another
// name (a link, a doubled slash), and its lock is held.
bool older_copy_runs_in(const std::filesystem::path& folder, const std::filesystem::path& own) {
  struct stat info {
  }, own_info{};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
    return false;
  if (stat(own.c_str(), &own_info) == 0 && own_info.st_dev == info.st_dev &&
      own_info.st_ino == info.st_ino)
    return false;
  auto lock = take_lock(folder, false);
  if (lock && *lock >= 0) close(*lock);
  return lock && *lock < 0;
}

// Milliseconds left until `end`, for poll(); 0 once it has passed.
int left_ms(SteadyClock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `end`. False at the end, or on a failure of poll.
bool wait_for(int fd, short events, SteadyClock::time_point end) {
  for (;;) {
    pollfd waiting{fd, events, 0};
    int ready = poll(&waiting, 1, left_ms(end));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Sends all of `data` on a non-blocking socket by `end`.
bool send_all_by(int fd, std::string_view data, SteadyClock::time_point end) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, end)) return false;
      continue;
    }
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A connection to the running instance by `end`. It may still be binding its socket (missing
// or refused), or its queue of waiting connections may be full: both are tried again. A full
// queue is waited on in the connect itself, which the system wakes as soon as the instance
// takes a connection, so a flood of other connections does not outpace the launch. A lock
// held where nothing ever listens is a stuck copy's, or a stale one that a network home kept
// after a crash: the failure says so.
std::expected<int, std::string> connect_by(const sockaddr_un& address, SteadyClock::time_point end,
                                           const std::filesystem::path& folder) {
  for (;;) {
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return std::unexpected(errno_text("can't make a socket"));
    const int wait_ms = std::max(left_ms(end), 1);
    const timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const int flags = fcntl(client, F_GETFL);
      if (flags >= 0 && fcntl(client, F_SETFL, flags | O_NONBLOCK) == 0) return client;
      close(client);
      return std::unexpected(errno_text("can't make a socket"));
    }
    int error = errno;
    close(client);
    const bool again = error == ENOENT || error == ECONNREFUSED || error == EAGAIN ||
                       error == EINTR || error == EINPROGRESS;
    if (!again) {
      errno = error;
      return std::unexpected(errno_text("can't reach the running Kelpa Timer"));
    }
    if (left_ms(end) == 0 && error != EAGAIN) {
      return std::unexpected(
          "the running Kelpa Timer doesn't answer: its lock in " + folder.string() +
          " is held, but nothing listens there. If no Kelpa Timer runs (a network home can keep "
          "the lock of a machine that crashed), remove that folder and start Kelpa Timer again");
    }
    if (left_ms(end) == 0) {
      return std::unexpected(std::string("the running Kelpa Timer doesn't answer"));
    }
    if (error == EAGAIN) continue;  // the connect waited already
    std::this_thread::sleep_for(
        std::min(std::chrono::milliseconds(100), std::chrono::milliseconds(left_ms(end))));
  }
}

enum class HandOver {
  taken,     // the running instance has the launch
  quitting,  // the running instance quits: this launch waits for it to end
};

// The later launch's side: sends the message and reads the running instance's answer, all
// within kSecondLaunchDeadline.
std::expected<HandOver, std::string> hand_over_to_running(const sockaddr_un& address,
                                                          const std::string& message,
                                                          const std::filesystem::path& folder) {
  const auto end = SteadyClock::now() + kSecondLaunchDeadline;
  // A connection closed before anything was read (the instance pushed it out among a flood of
  // silent ones before this launch's message arrived) did no harm: it is tried again.
  for (;;) {
    auto connected = connect_by(address, end, folder);
    if (!connected) return std::unexpected(connected.error());
    const int client = *connected;
    if (!same_user(client)) {
      close(client);
      return std::unexpected(std::string("the instance socket belongs to another user"));
    }
    if (!send_all_by(client, message, end) || shutdown(client, SHUT_WR) != 0) {
      const int error = errno;
      close(client);
      if (left_ms(end) == 0) {
        return std::unexpected(std::string("the running Kelpa Timer doesn't answer"));
      }
      if (error == EPIPE || error == ECONNRESET) continue;
      errno = error;
      return std::unexpected(errno_text("can't hand the launch over"));
    }
    std::string reply;
    char buffer[512];
    while (reply.size() <= 4096 && wait_for(client, POLLIN, end)) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(client);
    if (reply == "ok\n") return HandOver::taken;
    if (reply == "quitting\n") return HandOver::quitting;
    if (reply.starts_with("refused: ")) {
      return std::unexpected("the running Kelpa Timer refused the hand-over (" +
                             reply.substr(9, reply.size() - 10) + ")");
    }
    if (reply.empty() && left_ms(end) > 0) continue;
    return std::unexpected(std::string("the running Kelpa Timer didn't confirm the hand-over"));
  }
}

}  // namespace

std::string hand_over_message(const std::vector<std::string>& args, const std::string& cwd) {
  nlohmann::ordered_json message = {{"args", args}, {"cwd", cwd}};
  return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<std::pair<std::vector<std::string>, std::string>, std::string> read_hand_over(
    std::string_view message) {
  nlohmann::json doc = nlohmann::json::parse(message, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("the hand-over isn't JSON"));
  if (!doc.is_object()) return std::unexpected(std::string("the hand-over isn't a JSON object"));
  auto args = doc.find("args");
  auto cwd = doc.find("cwd");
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

// The listening socket and the connections being read, on the caller's GLib main context, and
// from the start of a quit on a context and thread of their own, which answer that the instance
// quits. A local client can open connections and stay silent; so there are at most
// kMaxHandOverConnections at a time, each has kHandOverDeadline in all, and while the process is
// out of descriptors the socket is left alone for a while instead of being polled in vain. What
// every connection has sent is read before one is pushed out for a new one: a launch whose whole
// message waits is served, and the ones that sent nothing go first.
struct UnixSingleInstance::Server {
  int listen_fd = -1;
  // Where the sources below are attached; the caller's thread-default context until a quit.
  GMainContext* context = g_main_context_ref_thread_default();
  bool quitting = false;
  GMainLoop* quitting_loop = nullptr;
  std::thread quitting_thread;
  guint listen_source = 0;
  guint resume_source = 0;
  SecondInstanceHandler handler;
  struct Connection {
    std::uint64_t order = 0;
    guint io_source = 0;
    guint deadline_source = 0;
    std::string data;
    // What the deadline's callback is handed; lives as long as the connection.
    std::unique_ptr<std::pair<Server*, int>> key;
  };
  std::map<int, Connection> connections;
  std::uint64_t accepted = 0;
  // When a connection that sent nothing was last closed (GLib's monotonic microseconds), so
  // that a flood of them costs one line, not one per connection.
  std::optional<gint64> last_silent_close;

  ~Server() {
    if (quitting_loop != nullptr) {
      g_main_loop_quit(quitting_loop);
      quitting_thread.join();
      g_main_loop_unref(quitting_loop);
    }
    while (!connections.empty()) drop(connections.begin()->first);
    remove_source(resume_source);
    remove_source(listen_source);
    if (listen_fd >= 0) close(listen_fd);
    g_main_context_unref(context);
  }

  guint attach(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_callback(source, callback, data, nullptr);
    const guint id = g_source_attach(source, context);
    g_source_unref(source);
    return id;
  }
  guint add_fd(int fd, GIOCondition condition, GUnixFDSourceFunc callback, gpointer data) {
    return attach(g_unix_fd_source_new(fd, condition), G_SOURCE_FUNC(callback), data);
  }
  guint add_timeout(guint ms, GSourceFunc callback, gpointer data) {
    return attach(g_timeout_source_new(ms), callback, data);
  }
  void remove_source(guint& id) {
    if (id == 0) return;
    if (GSource* source = g_main_context_find_source_by_id(context, id)) g_source_destroy(source);
    id = 0;
  }

  void watch_listening() { listen_source = add_fd(listen_fd, G_IO_IN, &Server::on_listen, this); }

  void watch(int fd, Connection& connection) {
    connection.io_source = add_fd(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                  &Server::on_readable, this);
    connection.deadline_source = add_timeout(static_cast<guint>(kHandOverDeadline.count()),
                                             &Server::on_deadline, connection.key.get());
  }

  // Moves the socket and the connections being read to a context and thread of their own,
  // where every hand-over is answered "quitting". Called on the thread of the current context,
  // which serves none of them after.
  void quit_on_own_thread() {
    if (quitting) return;
    quitting = true;
    const bool was_listening = listen_source != 0;
    remove_source(listen_source);
    remove_source(resume_source);
    for (auto& [fd, connection] : connections) {
      remove_source(connection.io_source);
      remove_source(connection.deadline_source);
    }
    g_main_context_unref(context);
    context = g_main_context_new();
    // Out of descriptors, the socket is watched again after the back-off.
    if (was_listening) {
      watch_listening();
    } else {
      resume_source = add_timeout(kAcceptBackOffMs, &Server::on_resume, this);
    }
    for (auto& [fd, connection] : connections) watch(fd, connection);
    quitting_loop = g_main_loop_new(context, FALSE);
    quitting_thread = std::thread([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(quitting_loop);
      g_main_context_pop_thread_default(context);
    });
  }

  // Closes a connection without an answer and forgets it.
  void drop(int fd) {
    auto found = connections.find(fd);
    if (found == connections.end()) return;
    remove_source(found->second.io_source);
    remove_source(found->second.deadline_source);
    connections.erase(found);
    close(fd);
  }

  // Closes a connection that sent nothing.
  void drop_silent(int fd) {
    drop(fd);
    note_silent_close();
  }

  // The first connection of a flood that sent nothing says so; the rest of it, until a quiet
  // minute, close without a word.
  void note_silent_close() {
    const gint64 now = g_get_monotonic_time();
    const bool flood_goes_on = last_silent_close && now - *last_silent_close < kQuietFlood;
    last_silent_close = now;
    if (!flood_goes_on) {
      std::fprintf(stderr,
                   "Kelpa Timer closed a connection to its instance socket that sent nothing "
                   "(more of them are closed without a line until a minute passes without "
                   "one)\n");
    }
  }

  // Makes room for one more connection: first reads what every open one has sent (a
  // complete launch is served), then closes the oldest silent one, or the oldest of all.
  void make_room() {
    std::vector<int> open;
    for (const auto& [fd, connection] : connections) open.push_back(fd);
    for (int fd : open) read_pending(fd);
    if (connections.size() < kMaxHandOverConnections) return;
    auto oldest = connections.end();
    auto oldest_silent = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (oldest == connections.end() || it->second.order < oldest->second.order) oldest = it;
      if (it->second.data.empty() &&
          (oldest_silent == connections.end() || it->second.order < oldest_silent->second.order))
        oldest_silent = it;
    }
    if (oldest_silent != connections.end()) {
      drop_silent(oldest_silent->first);
    } else if (oldest != connections.end()) {
      finish(oldest->first, std::unexpected(std::string("too many launches at once")));
    }
  }

  static gboolean on_listen(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Server*>(data);
    for (int round = 0; round < kAcceptsPerTurn; ++round) {
      int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (util::out_of_descriptors(errno)) {
          // The waiting connection stays readable: watching now would only spin.
          self->listen_source = 0;
          self->resume_source = self->add_timeout(kAcceptBackOffMs, &Server::on_resume, self);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      }
      if (!same_user(client)) {
        close(client);
        continue;
      }
      if (self->connections.size() >= kMaxHandOverConnections) self->make_room();
      Connection& connection = self->connections[client];
      connection.order = self->accepted++;
      connection.key = std::make_unique<std::pair<Server*, int>>(self, client);
      self->watch(client, connection);
      // A launch sends its whole message at once; it is often here already.
      self->read_pending(client);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_resume(gpointer data) {
    auto* self = static_cast<Server*>(data);
    self->resume_source = 0;
    self->watch_listening();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_deadline(gpointer data) {
    // Copied: finishing frees what `data` points to.
    auto [self, fd] = *static_cast<std::pair<Server*, int>*>(data);
    auto found = self->connections.find(fd);
    if (found != self->connections.end()) {
      // This source ends by returning REMOVE; drop() must not remove it again.
      found->second.deadline_source = 0;
      if (found->second.data.empty()) {
        self->drop_silent(fd);
      } else {
        self->finish(fd, std::unexpected(std::string("the hand-over took too long")));
      }
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Server*>(data);
    return self->read_pending(fd) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Reads what the connection has sent so far without waiting, and finishes it once its
  // message is complete (or too long, or broken). True while it stays open.
  bool read_pending(int fd) {
    auto found = connections.find(fd);
    if (found == connections.end()) return false;
    Connection& connection = found->second;
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n > 0) {
        connection.data.append(buffer, static_cast<std::size_t>(n));
        if (connection.data.size() > kMaxHandOver) {
          finish(fd, std::unexpected(std::string("the hand-over is too long")));
          return false;
        }
        continue;
      }
      // End of the message (or a broken connection, which reads as a bad message).
      const bool silent = connection.data.empty();
      auto hand_over = n == 0 ? read_hand_over(connection.data)
                              : std::unexpected(errno_text("can't read the hand-over"));
      finish(fd, std::move(hand_over), silent);
      return false;
    }
  }

  // Answers and closes a connection. A refusal of one that sent nothing counts with the
  // silent ones instead of a line of its own.
  void finish(
      int fd,
      std::expected<std::pair<std::vector<std::string>, std::string>, std::string> hand_over,
      bool silent = false) {
    // The reply is a few bytes; a peer that does not take them loses them.
    if (hand_over && quitting) {
      util::send_all(fd, "quitting\n");
      drop(fd);
      return;
    }
    if (hand_over) {
      util::send_all(fd, "ok\n");
    } else {
      util::send_all(fd, "refused: " + hand_over.error() + "\n");
      if (silent) {
        note_silent_close();
      } else {
        std::fprintf(stderr, "Kelpa Timer couldn't take over a second launch: %s\n",
                     hand_over.error().c_str());
      }
    }
    // Removing the sources here is safe from their own callbacks, which then return REMOVE.
    drop(fd);
    if (hand_over && handler) handler(hand_over->first, hand_over->second);
  }
};

UnixSingleInstance::UnixSingleInstance(std::expected<MeetingPlace, std::string> place) {
  if (place) {
    place_ = std::move(*place);
  } else {
    problem_ = std::move(place.error());
  }
}

UnixSingleInstance::UnixSingleInstance(std::filesystem::path folder)
    : UnixSingleInstance(MeetingPlace{.folder = std::move(folder), .older = {}, .remedy = {}}) {}

UnixSingleInstance::~UnixSingleInstance() {
  server_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::expected<InstanceRole, std::string> UnixSingleInstance::acquire(
    const std::vector<std::string>& args, const std::string& working_dir,
    SecondInstanceHandler handler) {
  if (!problem_.empty()) return std::unexpected(problem_);
  if (place_.folder.empty()) {
    return std::unexpected(std::string("there is no folder for the instance lock"));
  }
  if (auto ok = private_folder(place_.folder); !ok) {
    if (place_.remedy.empty()) return std::unexpected(ok.error());
    return std::unexpected(ok.error() + ": " + place_.remedy);
  }
  const std::string message = hand_over_message(args, working_dir);
  auto lock = take_lock(place_.folder, true);
  if (!lock) return std::unexpected(lock.error());
  lock_fd_ = *lock;
  if (lock_fd_ < 0) {
    auto socket_address = SocketAddress::in(place_.folder, socket_path().filename().string());
    if (!socket_address) return std::unexpected(socket_address.error());
    handed_to_ = place_.folder;
    auto handed = hand_over_to_running(socket_address->address(), message, place_.folder);
    if (!handed) return std::unexpected(handed.error());
    if (*handed == HandOver::taken) return InstanceRole::secondary;
    std::fprintf(stderr, "Kelpa Timer is quitting; this launch starts once it has ended\n");
    if (!wait_for_running_copy_to_end(kQuittingWaitLimit)) {
      return std::unexpected(
          "the running Kelpa Timer was still quitting after " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(kQuittingWaitLimit).count()) +
          " s (it may wait for an answer to the keyring's prompt); start Kelpa Timer again once "
          "it has ended");
    }
  }
  // An older version that runs where it listened takes the launch.
  for (const auto& older : place_.older) {
    if (!older_copy_runs_in(older, place_.folder)) continue;
    auto socket_address = SocketAddress::in(older, "instance.sock");
    if (!socket_address) return std::unexpected(socket_address.error());
    handed_to_ = older;
    auto handed = hand_over_to_running(socket_address->address(), message, older);
    if (!handed) return std::unexpected(handed.error());
    close(std::exchange(lock_fd_, -1));
    return InstanceRole::secondary;
  }
  return serve(std::move(handler));
}

std::expected<InstanceRole, std::string> UnixSingleInstance::serve(SecondInstanceHandler handler) {
  auto socket_address = SocketAddress::in(place_.folder, socket_path().filename().string());
  if (!socket_address) return std::unexpected(socket_address.error());
  const sockaddr_un& address = socket_address->address();
  unlink(socket_path().c_str());
  auto server = std::make_unique<Server>();
  server->handler = std::move(handler);
  server->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listen_fd < 0) return std::unexpected(errno_text("can't make the instance socket"));
  if (bind(server->listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(server->listen_fd, kBacklog) != 0) {
    return std::unexpected(errno_text("can't listen on " + socket_path().string()));
  }
  server->watch_listening();
  server_ = std::move(server);
  return InstanceRole::primary;
}

void UnixSingleInstance::begin_quitting() {
  if (server_) server_->quit_on_own_thread();
}

bool UnixSingleInstance::wait_for_running_copy_to_end(std::chrono::milliseconds limit) {
  if (handed_to_.empty()) return false;
  const int lock = take_lock_when_free(handed_to_, limit);
  if (lock < 0) return false;
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = lock;
  return true;
}

namespace {

// The folder that stands for /run/user, where the machine keeps each user's runtime folder.
std::filesystem::path runtime_folders() {
#if KELPA_TEST_SEAMS
  // Test builds only: each whole-program test has a machine of its own.
  if (const char* folders = std::getenv("KELPA_TEST_RUNTIME_FOLDERS");
      folders != nullptr && folders[0] == '/')
    return folders;
#endif
  return "/run/user";
}

bool private_folder_of_this_user(const std::filesystem::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

MeetingFacts meeting_facts_from_environment(const std::string& identifier) {
  MeetingFacts facts;
  facts.uid = getuid();
  facts.runtime_dir = runtime_folders() / std::to_string(facts.uid);
  facts.runtime_dir_private = private_folder_of_this_user(facts.runtime_dir);
  facts.data_dir = platform::own_data_dir(identifier);
  facts.machine_id = platform::machine_id().value_or("");
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) facts.host = host;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
      facts.runtime_from_environment = runtime;
  }
  facts.home = platform::own_home();
  return facts;
}

std::expected<MeetingPlace, std::string> instance_folder_from_environment(
    const std::string& identifier) {
  return meeting_place(meeting_facts_from_environment(identifier), identifier);
}

}  // namespace kelpa::platform::linux_desktop
