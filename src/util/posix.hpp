#pragma once
// The small POSIX chores every caller otherwise writes again: the text of an errno value,
// reading a whole file or writing or sending a whole buffer, and knowing when the process has
// run out of descriptors.

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelpa::util {

// The C library's wording of an errno value.
std::string error_text(int error);

// "`what`: <wording of `error`>", the form of every failure a system call reports.
std::string errno_text(std::string_view what, int error = errno);

struct ReadFailure {
  int error = 0;     // ENOENT when there is no file
  std::string text;  // "can't read <path>: <wording>"
};

// The whole contents of a regular file, by plain system calls, so that no stream throws on a
// read error. A folder (EISDIR), a pipe or a device (EINVAL) is refused without waiting for it.
std::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path);

// Writes all of `bytes`, resumed after signals. False on a failure, with errno set.
bool write_all(int fd, std::string_view bytes);

// Sends all of `bytes` on a socket without raising SIGPIPE; `flags` are added to the send
// (MSG_DONTWAIT for a socket that must not block). False on a failure or a peer that takes
// nothing.
bool send_all(int fd, std::string_view bytes, int flags = 0);

// Out of descriptors or memory: a passing state that a listening socket waits out.
bool out_of_descriptors(int error);

}  // namespace kelpa::util
