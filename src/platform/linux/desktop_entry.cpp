#include "platform/linux/desktop_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelpa::platform::linux_desktop {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string exec_argument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string exec_value(const std::vector<std::string>& command_line) {
  std::string joined;
  for (const std::string& argument : command_line) {
    if (!joined.empty()) joined += ' ';
    joined += exec_argument(argument);
  }
  return string_value(joined);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents,
                                                       std::filesystem::perms mode) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return std::unexpected("can't make " + path.parent_path().string() + ": " + error.message());
  std::string temp = path.string() + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text("can't write next to " + path.string()));
  auto fail = [&](const std::string& what) {
    auto message = errno_text(what);
    close(fd);
    unlink(temp.c_str());
    return std::unexpected(message);
  };
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("can't write " + temp);
    done += static_cast<std::size_t>(n);
  }
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("can't set the mode of " + temp);
  if (fsync(fd) != 0) return fail("can't sync " + temp);
  if (close(fd) != 0) {
    auto message = errno_text("can't close " + temp);
    unlink(temp.c_str());
    return std::unexpected(message);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    auto message = errno_text("can't replace " + path.string());
    unlink(temp.c_str());
    return std::unexpected(message);
  }
  return {};
}

}  // namespace kelpa::platform::linux_desktop
