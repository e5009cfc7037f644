// The URL Standard's basic URL parser (without state override).
#include <algorithm>
#include <string>

#include "util/url.hpp"
#include "util/url_code_points.hpp"
#include "util/url_host.hpp"

namespace kelpa::util {

namespace {

// Marks the position one past the last code point; it lies above every code point the decoder
// yields, so input can never look like it.
constexpr char32_t kEof = 0xFFFFFFFF;

// One value per state of the basic parser; state_ holds the current state, and step() dispatches
// on it.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t to_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Tab and newlines go anywhere; C0 controls and spaces go only at the ends.
std::u32string clean_input(std::string_view input) {
  std::u32string code_points = utf8_to_code_points(input);
  // Code points up to U+0020 are the C0 controls and the space.
  auto is_c0_or_space = [](char32_t c) { return c <= 0x20; };
  auto first = std::ranges::find_if_not(code_points, is_c0_or_space);
  auto last = std::find_if_not(code_points.rbegin(), code_points.rend(), is_c0_or_space).base();
  std::u32string out;
  if (first < last) {
    for (auto it = first; it != last; ++it) {
      if (*it != '\t' && *it != '\n' && *it != '\r') out += *it;
    }
  }
  return out;
}

// Two code points: an ASCII letter, then ':' or '|'.
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Checks the UTF-8 bytes of a stored segment, where only ':' counts: "c:" matches but "c|" does
// not.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<char32_t>(s[0])) && s[1] == ':';
}

// The drive letter must end the text or be followed by '/', '\\', '?' or '#': "c:/x" and "c:"
// match, but "c:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Texts of different lengths never match, and only ASCII letters are folded.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return to_lower(static_cast<unsigned char>(x)) == to_lower(static_cast<unsigned char>(y));
  });
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

// Percent-encoded dots count in either case, so "%2E%2e" is a double dot.
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// The code point is UTF-8 encoded first, so each of its bytes is tested against the set
// separately.
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  std::string utf8;
  append_utf8(utf8, c);
  percent_encode_append(out, utf8, set);
}

}  // namespace

// Runs the state machine over one cleaned input; each object parses only once, because run() moves
// url_ out.
class UrlParser {
 public:
  // base_ is borrowed and must stay valid until run() returns.
  UrlParser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::expected<Url, std::string> run();

 private:
  // What a state does with one code point: moves on, or fails the parse.
  using Step = std::expected<void, std::string>;
  static std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
  }
  Step step(char32_t c);
  Step scheme_start_state(char32_t c);
  Step scheme_state(char32_t c);
  Step no_scheme_state(char32_t c);
  Step special_relative_or_authority_state(char32_t c);
  Step path_or_authority_state(char32_t c);
  Step relative_state(char32_t c);
  Step relative_slash_state(char32_t c);
  Step special_authority_slashes_state(char32_t c);
  Step special_authority_ignore_slashes_state(char32_t c);
  Step authority_state(char32_t c);
  Step host_state(char32_t c);
  Step port_state(char32_t c);
  Step file_state(char32_t c);
  Step file_slash_state(char32_t c);
  Step file_host_state(char32_t c);
  Step path_start_state(char32_t c);
  Step path_state(char32_t c);
  Step opaque_path_state(char32_t c);
  Step query_state(char32_t c);
  Step fragment_state(char32_t c);

  // Any index at or past the end reads as kEof, which lets states look ahead without bounds
  // checks.
  char32_t at(std::size_t i) const { return i < input_.size() ? input_[i] : kEof; }
  std::u32string_view from(std::size_t i) const {
    return i < input_.size() ? std::u32string_view(input_).substr(i) : std::u32string_view{};
  }
  // Looks at the code point after the current one; at the end that is kEof, which matches none of
  // the code points that callers pass.
  bool remaining_starts_with(char32_t c) const { return at(pointer_ + 1) == c; }
  bool special() const { return url_.is_special(); }
  // Special schemes treat '\\' like '/'.
  bool slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }
  void back() { --pointer_; }
  void shorten_path();
  void start_query() {
    url_.query_ = "";
    state_ = State::query;
  }
  void start_fragment() {
    url_.fragment_ = "";
    state_ = State::fragment;
  }
  // Copies credentials, host and port for a relative reference that keeps the base's authority.
  void take_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void continue_base(char32_t c, bool keep_base_path);
  // Non-special schemes get an opaque host.
  std::expected<std::string, std::string> host_from_buffer() const {
    return parse_host(code_points_to_utf8(buffer_), !special());
  }

  std::u32string input_;
  const Url* base_;
  // The record under construction; each state fills in its fields as it finishes them.
  Url url_;
  State state_ = State::scheme_start;
  // Shared scratch space for the scheme, authority, host, port, file host and query text; each
  // state that uses it clears it when done.
  std::u32string buffer_;
  // The path segment being read, already percent-encoded.
  std::string path_buffer_;
  bool at_sign_seen_ = false;
  // Set between '[' and ']' so that the colons of an IPv6 address do not start the port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::size_t pointer_ = 0;
};

void UrlParser::shorten_path() {
  auto& path = url_.path_segments_;
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

// After the base's path and query were taken: "?" or "#" replaces what follows them, anything
// else is a path relative to the base's (or, for a file drive letter, to nothing).
void UrlParser::continue_base(char32_t c, bool keep_base_path) {
  // The path and query come from the base first, so an EOF here yields the base without its
  // fragment.
  url_.path_segments_ = base_->path_segments_;
  url_.query_ = base_->query_;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    url_.query_.reset();
    if (keep_base_path) {
      shorten_path();
    } else {
      url_.path_segments_.clear();
    }
    state_ = State::path;
    // The path state must see c itself as the first code point of the new path.
    back();
  }
}

std::expected<Url, std::string> UrlParser::run() {
  // pointer_ == size is the EOF code point; a step back from 0 wraps and the ++ undoes it.
  for (;; ++pointer_) {
    if (auto stepped = step(at(pointer_)); !stepped) return std::unexpected(stepped.error());
    // A state that steps back at EOF hands EOF to its successor, so the loop ends only once some
    // state keeps it.
    if (pointer_ == input_.size()) return std::move(url_);
  }
}

UrlParser::Step UrlParser::step(char32_t c) {
  switch (state_) {
    case State::scheme_start:
      return scheme_start_state(c);
    case State::scheme:
      return scheme_state(c);
    case State::no_scheme:
      return no_scheme_state(c);
    case State::special_relative_or_authority:
      return special_relative_or_authority_state(c);
    case State::path_or_authority:
      return path_or_authority_state(c);
    case State::relative:
      return relative_state(c);
    case State::relative_slash:
      return relative_slash_state(c);
    case State::special_authority_slashes:
      return special_authority_slashes_state(c);
    case State::special_authority_ignore_slashes:
      return special_authority_ignore_slashes_state(c);
    case State::authority:
      return authority_state(c);
    case State::host:
      return host_state(c);
    case State::port:
      return port_state(c);
    case State::file:
      return file_state(c);
    case State::file_slash:
      return file_slash_state(c);
    case State::file_host:
      return file_host_state(c);
    case State::path_start:
      return path_start_state(c);
    case State::path:
      return path_state(c);
    case State::opaque_path:
      return opaque_path_state(c);
    case State::query:
      return query_state(c);
    case State::fragment:
      return fragment_state(c);
  }
  // Reached only for a value outside the enum, which counts as success.
  return {};
}

UrlParser::Step UrlParser::scheme_start_state(char32_t c) {
  if (is_alpha(c)) {
    // Scheme code points are lower-cased as they are read, so "HTTP:" stores "http".
    buffer_ += to_lower(c);
    state_ = State::scheme;
  } else {
    state_ = State::no_scheme;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::scheme_state(char32_t c) {
  if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += to_lower(c);
  } else if (c == ':') {
    url_.scheme_ = code_points_to_utf8(buffer_);
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::file;
    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
      state_ = State::special_relative_or_authority;
    } else if (special()) {
      state_ = State::special_authority_slashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // For example, "mailto:x" gets the opaque path "x".
      url_.has_opaque_path_ = true;
      state_ = State::opaque_path;
    }
  } else {
    buffer_.clear();
    state_ = State::no_scheme;
    // No ':' ended the scheme, so the whole input is reread from its start as a relative
    // reference.
    pointer_ = static_cast<std::size_t>(-1);
  }
  return {};
}

UrlParser::Step UrlParser::no_scheme_state(char32_t c) {
  if (!base_) return fail("relative URL without a base");
  // Against an opaque base such as "mailto:x", only a fragment-only reference such as "#f"
  // resolves.
  if (base_->has_opaque_path_ && c != '#') return fail("relative URL with an opaque base");
  if (base_->has_opaque_path_) {
    url_.scheme_ = base_->scheme_;
    url_.has_opaque_path_ = true;
    url_.opaque_path_ = base_->opaque_path_;
    url_.query_ = base_->query_;
    start_fragment();
  } else if (base_->scheme_ != "file") {
    state_ = State::relative;
    back();
  } else {
    state_ = State::file;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::special_relative_or_authority_state(char32_t c) {
  if (c == '/' && remaining_starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::relative;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::path_or_authority_state(char32_t c) {
  if (c == '/') {
    state_ = State::authority;
  } else {
    state_ = State::path;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::relative_state(char32_t c) {
  url_.scheme_ = base_->scheme_;
  if (slash(c)) {
    state_ = State::relative_slash;
  } else {
    take_base_authority();
    // Any other start keeps the base's authority, and the path is resolved against the base's
    // path.
    continue_base(c, true);
  }
  return {};
}

UrlParser::Step UrlParser::relative_slash_state(char32_t c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    // A single slash keeps the base's authority but not its path, which starts out empty.
    take_base_authority();
    state_ = State::path;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::special_authority_slashes_state(char32_t c) {
  // Special schemes tolerate a missing "//", so "http:h" parses with host "h".
  state_ = State::special_authority_ignore_slashes;
  if (c == '/' && remaining_starts_with('/')) {
    ++pointer_;
  } else {
    back();
  }
  return {};
}

UrlParser::Step UrlParser::special_authority_ignore_slashes_state(char32_t c) {
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::authority_state(char32_t c) {
  if (c == '@') {
    // A later '@' shows that the earlier one belonged to the userinfo, so it is restored as "%40":
    // "a@b@c" gives username "a%40b" and host "c".
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (char32_t cp : buffer_) {
      // Only the first ':' splits the username from the password; later ones become part of the
      // password.
      if (cp == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password_ : url_.username_, cp,
                     EncodeSet::userinfo);
    }
    buffer_.clear();
  } else if (c == kEof || slash(c) || c == '?' || c == '#') {
    if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
    // Rewinds so the host state rereads the text after the last '@', port included. At the '/' of
    // "u@host/", the buffer "host" moves the pointer back five, to the '@', and the loop's ++
    // lands on 'h'.
    pointer_ -= buffer_.size() + 1;
    buffer_.clear();
    state_ = State::host;
  } else {
    buffer_ += c;
  }
  return {};
}

UrlParser::Step UrlParser::host_state(char32_t c) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return fail("empty host");
    auto host = host_from_buffer();
    if (!host) return std::unexpected(host.error());
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::port;
  } else if (c == kEof || slash(c) || c == '?' || c == '#') {
    back();
    // Only special schemes fail on an empty host; for the others, the empty text goes to the
    // opaque host parser.
    if (special() && buffer_.empty()) return fail("empty host");
    auto host = host_from_buffer();
    if (!host) return std::unexpected(host.error());
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::path_start;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_ += c;
  }
  return {};
}

UrlParser::Step UrlParser::port_state(char32_t c) {
  if (is_digit(c)) {
    buffer_ += c;
  } else if (c == kEof || slash(c) || c == '?' || c == '#') {
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char32_t d : buffer_) {
        port = port * 10 + (d - '0');
        // Checking after each digit keeps the sum from growing large, and leading zeros are
        // allowed, so "080" is 80.
        if (port > 65535) return fail("invalid port number");
      }
      auto value = static_cast<std::uint16_t>(port);
      if (default_port(url_.scheme_) == value) {
        url_.port_.reset();
      } else {
        url_.port_ = value;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    back();
  } else {
    return fail("invalid port number");
  }
  return {};
}

UrlParser::Step UrlParser::file_state(char32_t c) {
  url_.scheme_ = "file";
  // A file URL always has a host, which stays empty unless it is set below.
  url_.host_ = "";
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
  } else if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    // A reference that starts with a drive letter, such as "d:/x", replaces the base path instead
    // of resolving against it.
    continue_base(c, !starts_with_windows_drive_letter(from(pointer_)));
  } else {
    state_ = State::path;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::file_slash_state(char32_t c) {
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
  } else {
    if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      if (!starts_with_windows_drive_letter(from(pointer_)) && !base_->path_segments_.empty() &&
          is_normalized_windows_drive_letter(base_->path_segments_[0])) {
        url_.path_segments_.push_back(base_->path_segments_[0]);
      }
    }
    state_ = State::path;
    back();
  }
  return {};
}

UrlParser::Step UrlParser::file_host_state(char32_t c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    back();
    if (is_windows_drive_letter(buffer_)) {
      // The drive letter becomes the path's first segment, not a host.
      path_buffer_ = code_points_to_utf8(buffer_);
      buffer_.clear();
      state_ = State::path;
    } else if (buffer_.empty()) {
      url_.host_ = "";
      state_ = State::path_start;
    } else {
      auto host = host_from_buffer();
      if (!host) return std::unexpected(host.error());
      // "localhost" is stored as an empty host.
      url_.host_ = *host == "localhost" ? "" : std::move(*host);
      buffer_.clear();
      state_ = State::path_start;
    }
  } else {
    buffer_ += c;
  }
  return {};
}

UrlParser::Step UrlParser::path_start_state(char32_t c) {
  if (special()) {
    state_ = State::path;
    // For special schemes one leading '/' or '\\' is consumed here, and the path state reads the
    // rest.
    if (c != '/' && c != '\\') back();
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    state_ = State::path;
    // For non-special schemes only '/' is skipped; '\\' is ordinary path text.
    if (c != '/') back();
  }
  return {};
}

UrlParser::Step UrlParser::path_state(char32_t c) {
  if (c == kEof || slash(c) || c == '?' || c == '#') {
    auto& path = url_.path_segments_;
    // "/a/b/../c" gives ["a","c"], and "/a/.." at the end gives "/", where the empty segment keeps
    // the trailing slash.
    if (is_double_dot(path_buffer_)) {
      shorten_path();
      if (!slash(c)) path.emplace_back();
    } else if (is_single_dot(path_buffer_) && !slash(c)) {
      path.emplace_back();
    } else if (!is_single_dot(path_buffer_)) {
      if (url_.scheme_ == "file" && path.empty() &&
          is_windows_drive_letter(utf8_to_code_points(path_buffer_))) {
        // A first file segment "C|" is stored as "C:".
        path_buffer_[1] = ':';
      }
      path.push_back(path_buffer_);
    }
    path_buffer_.clear();
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    }
  } else {
    // Segments are stored encoded, so the dot checks above must also recognise "%2e" forms.
    append_encoded(path_buffer_, c, EncodeSet::path);
  }
  return {};
}

UrlParser::Step UrlParser::opaque_path_state(char32_t c) {
  if (c == '#') {
    start_fragment();
  } else if (c == '?') {
    start_query();
  } else if (c == ' ' && (remaining_starts_with('?') || remaining_starts_with('#'))) {
    // An opaque path never ends in a bare space, so it survives a round trip.
    url_.opaque_path_ += "%20";
  } else if (c != kEof) {
    append_encoded(url_.opaque_path_, c, EncodeSet::c0_control);
  }
  return {};
}

UrlParser::Step UrlParser::query_state(char32_t c) {
  if (c == '#' || c == kEof) {
    // The query is collected raw and encoded once at its end, and special schemes use a different
    // encode set from the others.
    percent_encode_append(*url_.query_, code_points_to_utf8(buffer_),
                          special() ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (c == '#') {
      start_fragment();
    }
  } else {
    buffer_ += c;
  }
  return {};
}

UrlParser::Step UrlParser::fragment_state(char32_t c) {
  // Fragment code points are encoded one at a time as they arrive.
  if (c != kEof) append_encoded(*url_.fragment_, c, EncodeSet::fragment);
  return {};
}

std::expected<Url, std::string> parse_url(std::string_view input, const Url* base) {
  // The input is cleaned before the state machine runs, so stray tabs and newlines never reach any
  // state.
  return UrlParser(clean_input(input), base).run();
}

}  // namespace kelpa::util
