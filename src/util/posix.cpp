/*
 * Wraps raw POSIX calls with the loops and checks every caller would otherwise repeat.
 * read_whole_file opens without blocking and uses fstat to refuse anything that is not a regular
 * file. It then reads in 64 KiB chunks until end of file, and every early return closes the
 * descriptor. write_all and send_all loop over partial transfers and retry calls that a signal
 * interrupted.
 */
#include "util/posix.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kelpa::util {

std::string error_text(int error) { return std::strerror(error); }

std::string errno_text(std::string_view what, int error) {
  return std::string(what) + ": " + error_text(error);
}

std::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  const std::string what = "can't read " + path.string();
  auto failed = [&](int error, std::string text) {
    return std::unexpected(ReadFailure{error, std::move(text)});
  };
  // Non-blocking, so that a named pipe with no writer can't hold the caller in open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failed(errno, errno_text(what));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error, errno_text(what, error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return failed(EISDIR, errno_text(what, EISDIR));
    return failed(EINVAL, what + ": it is not a file");
  }
  std::string text;
  // A size is only a hint: the file may grow or shrink while it is read.
  constexpr off_t kMostReserved = off_t{64} << 20;
  // Reserves at most 64 MiB up front, so a huge or misreported size cannot force one large
  // allocation before any byte is read.
  if (info.st_size > 0)
    text.reserve(static_cast<std::size_t>(std::min(info.st_size, kMostReserved)));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came; read again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return failed(error, errno_text(what, error));
    }
    // A zero-length read means end of file.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes no bytes would loop forever, so it is reported as EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool send_all(int fd, std::string_view bytes, int flags) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR) continue;
    // A send that takes no bytes counts as a failure, like an error.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Memory and buffer exhaustion count as well, so callers wait out every kind of resource shortage
// the same way.
bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace kelpa::util
