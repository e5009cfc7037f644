/*
 * Reads a gzip-compressed tar package held in memory in one pass, checking each entry and
 * streaming file contents to an optional PackageSink as they are read. read_package walks the
 * headers through next_header; check_header cleans each name and refuses links, special files,
 * setuid or setgid bits, duplicates and entries over the PackageLimits. read_contents then copies
 * exactly the declared bytes and keeps the manifest text for read_manifest. The whole-package
 * rules (a manifest, no file standing where a folder goes, the program present) are checked only
 * after the last entry, so a sink may already have received every file of a package that is then
 * refused.
 */
#include "updater/package_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <climits>
#include <memory>
#include <optional>
#include <set>

#include "updater/release.hpp"
#include "updater/semantic_version.hpp"
#include "util/json.hpp"

namespace kelpa::updater {
namespace {

// The manifest is a few short fields.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
// The two blocks of zeros that end a tar.
constexpr la_int64_t kEndOfArchiveBytes = 2 * 512;
// Room for the install root in front of a name the package holds.
constexpr std::size_t kMaxRelativePath = PATH_MAX / 2;

// Lets ArchiveReader free the libarchive reader on every return path of read_package.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// "./a//b/" → "a/b"; none for absolute names, "..", empty names or control characters.
std::expected<std::string, std::string> clean_name(std::string_view name) {
  // Only a leading slash makes a name absolute; "./" cleans to the empty name, which check_header
  // accepts only for a folder.
  if (name.starts_with('/')) return std::unexpected("the package holds an absolute name");
  std::string out;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::unexpected("the package holds a name with \"..\"");
    if (part.size() > NAME_MAX) {
      return std::unexpected(std::string("the package holds a name longer than the system allows"));
    }
    for (unsigned char c : part) {
      // DEL (0x7f) and backslash are refused together with the control characters.
      if (c < 0x20 || c == 0x7f || c == '\\') {
        return std::unexpected("the package holds a name with a control character");
      }
    }
    if (!out.empty()) out += '/';
    out += part;
  }
  // The limit applies to the joined name, after empty and "." parts are dropped.
  if (out.size() > kMaxRelativePath) {
    return std::unexpected(std::string("the package holds a path longer than the system allows"));
  }
  return out;
}

std::expected<Manifest, std::string> read_manifest(std::string_view text) {
  auto parsed = util::parse_json(text);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(std::string("the package's manifest isn't JSON"));
  }
  const nlohmann::json& doc = *parsed;
  Manifest m;
  // Each of the four fields must be present and a JSON string; the first one that is missing or of
  // another type is the one the error names.
  for (auto [key, field] : {std::pair{"name", &m.name}, std::pair{"version", &m.version},
                            std::pair{"target", &m.target}, std::pair{"arch", &m.arch}}) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) {
      return std::unexpected("the package's manifest lacks its " + std::string(key));
    }
    *field = it->get<std::string>();
  }
  auto version = parse_version(m.version);
  if (!version)
    return std::unexpected(std::string("the package's manifest version isn't a version"));
  // The version is stored as version_text prints the parsed value, which is the form
  // check_manifest compares against.
  m.version = version_text(*version);
  return m;
}

using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

std::expected<ArchiveReader, std::string> open_archive(std::string_view bytes) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return std::unexpected(std::string("out of memory"));
  // Only the gzip filter and the tar format are enabled on this reader.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(std::string("the package isn't a .tar.gz"));
  }
  return reader;
}

// The next entry's header, or null at the archive's end.
std::expected<archive_entry*, std::string> next_header(archive* reader) {
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) {
    // A tar ends with two blocks of zeros, which libarchive does not insist on. Fewer means
    // the archive was cut short, perhaps inside a file whose missing end was read from them.
    if (archive_filter_bytes(reader, 0) - archive_read_header_position(reader) <
        kEndOfArchiveBytes) {
      return std::unexpected(std::string("the package can't be read: the archive ends early"));
    }
    return nullptr;
  }
  if (status != ARCHIVE_OK) {
    // libarchive may fail without saying why.
    const char* why = archive_error_string(reader);
    return std::unexpected(std::string("the package can't be read: ") +
                           (why != nullptr ? why : "the archive is damaged"));
  }
  return entry;
}

// The entry a header describes once its name, kind and size pass, the name then taken in
// `names`; none for the top folder "./". `entries` and `total` are those read before it.
std::expected<std::optional<PackageEntry>, std::string> check_header(
    archive_entry* entry, const PackageLimits& limits, std::size_t entries, std::uint64_t total,
    std::set<std::string, std::less<>>& names) {
  // This is checked before the rest of the header, so exactly max_entries entries pass and the
  // next one fails; the skipped top folder is not counted, because `entries` counts only pushed
  // entries.
  if (entries >= limits.max_entries) {
    return std::unexpected(std::string("the package holds too many entries"));
  }
  const char* raw_name = archive_entry_pathname(entry);
  if (raw_name == nullptr)
    return std::unexpected(std::string("the package holds a nameless entry"));
  auto name = clean_name(raw_name);
  if (!name) return std::unexpected(name.error());
  // Hard links and symlinks are refused outright, whatever they point at.
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
    return std::unexpected(std::string("the package holds a link"));
  }
  mode_t type = archive_entry_filetype(entry);
  mode_t mode = archive_entry_perm(entry);
  if (type != AE_IFREG && type != AE_IFDIR) {
    return std::unexpected(std::string("the package holds a device or other special file"));
  }
  if ((archive_entry_mode(entry) & (S_ISUID | S_ISGID)) != 0) {
    return std::unexpected(std::string("the package holds a setuid or setgid file"));
  }
  // The empty name is tested only after the link, kind and setuid checks pass, so even the top
  // folder must be a plain folder.
  if (name->empty()) {
    if (type == AE_IFDIR) return std::nullopt;  // the top folder "./"
    return std::unexpected(std::string("the package holds a nameless file"));
  }
  // Duplicates are found after cleaning, so "a/b" and "./a//b" count as the same name.
  if (!names.insert(*name).second) {
    return std::unexpected("the package holds " + *name + " twice");
  }
  PackageEntry out;
  out.path = *name;
  out.folder = type == AE_IFDIR;
  // Any of the three execute bits marks the entry executable, which holds_the_program requires of
  // the program.
  out.executable = (mode & 0111) != 0;
  if (!out.folder) {
    la_int64_t declared = archive_entry_size(entry);
    // The declared size is checked against both caps before any content is read. Example: with
    // max_total_bytes 100 and 60 bytes already read, a 50-byte file fails even when it fits
    // max_entry_bytes.
    if (declared < 0 || static_cast<std::uint64_t>(declared) > limits.max_entry_bytes ||
        total + static_cast<std::uint64_t>(declared) > limits.max_total_bytes) {
      return std::unexpected("the package's " + *name + " is too large");
    }
    out.size = static_cast<std::uint64_t>(declared);
  }
  return out;
}

// Streams a file's contents to the sink, exactly as many bytes as its header said; the text
// when the file is the manifest (kept to read it), else empty.
std::expected<std::string, std::string> read_contents(archive* reader, const PackageEntry& file,
                                                      const PackageSink* sink) {
  // The manifest is refused by its declared size before it is read, which bounds the text kept for
  // it.
  const bool is_manifest = file.path == kManifestName;
  if (is_manifest && file.size > kMaxManifestBytes) {
    return std::unexpected(std::string("the package's manifest is too large"));
  }
  std::string manifest_text;
  std::uint64_t seen = 0;
  // The 64 KiB buffer sits on the stack; archive_read_data may return fewer bytes than asked for.
  char piece[64 * 1024];
  for (;;) {
    la_ssize_t n = archive_read_data(reader, piece, sizeof piece);
    if (n < 0) return std::unexpected("the package's " + file.path + " can't be read");
    if (n == 0) break;
    seen += static_cast<std::uint64_t>(n);
    // More bytes than declared fail before the piece reaches the sink, and fewer fail after the
    // loop, so the sink never gets more than file.size bytes for a file.
    if (seen > file.size) return std::unexpected("the package's " + file.path + " can't be read");
    std::string_view got(piece, static_cast<std::size_t>(n));
    if (is_manifest) manifest_text.append(got);
    // With a null sink the package is read and checked without being written anywhere.
    if (sink != nullptr) {
      if (auto written = sink->data(got); !written) return std::unexpected(written.error());
    }
  }
  if (seen != file.size) return std::unexpected("the package's " + file.path + " can't be read");
  return manifest_text;
}

// A file may not sit where the package also needs a folder ("bin" as a file and "bin/x").
std::expected<void, std::string> no_file_where_a_folder_goes(
    const std::vector<PackageEntry>& entries) {
  std::set<std::string_view, std::less<>> files;
  for (const auto& e : entries)
    if (!e.folder) files.insert(e.path);
  // For each slash in a path, the part before it must not be a file: "bin/x" checks "bin", and
  // "a/b/c" checks "a" and "a/b".
  for (const auto& e : entries) {
    for (std::size_t slash = e.path.find('/'); slash != std::string::npos;
         slash = e.path.find('/', slash + 1)) {
      if (files.contains(std::string_view(e.path).substr(0, slash))) {
        return std::unexpected("the package's " + e.path.substr(0, slash) +
                               " is a file and a folder");
      }
    }
  }
  return {};
}

bool holds_the_program(const std::vector<PackageEntry>& entries) {
  bool program = false;
  for (const auto& e : entries) {
    // Only a regular, executable entry at kProgramPath counts; a folder or a non-executable file
    // of that name does not.
    if (e.path == kProgramPath && !e.folder && e.executable) program = true;
  }
  return program;
}

}  // namespace

std::expected<Package, std::string> read_package(std::string_view bytes,
                                                 const PackageLimits& limits,
                                                 const PackageSink* sink) {
  auto reader = open_archive(bytes);
  if (!reader) return std::unexpected(reader.error());
  Package package;
  std::set<std::string, std::less<>> names;
  std::uint64_t total = 0;
  bool manifest_seen = false;
  for (;;) {
    auto header = next_header(reader->get());
    if (!header) return std::unexpected(header.error());
    // A null header is the archive's proper end, which next_header gives only after it found the
    // closing zero blocks.
    if (*header == nullptr) break;
    auto checked = check_header(*header, limits, package.entries.size(), total, names);
    if (!checked) return std::unexpected(checked.error());
    // The top folder "./" gets no sink call and is not counted.
    if (!*checked) continue;
    PackageEntry& out = **checked;
    if (sink != nullptr) {
      // begin is called before any contents, for folders too, so the sink sees each entry first
      // and then its data pieces.
      if (auto begun = sink->begin(out); !begun) return std::unexpected(begun.error());
    }
    if (!out.folder) {
      auto manifest_text = read_contents(reader->get(), out, sink);
      if (!manifest_text) return std::unexpected(manifest_text.error());
      // total grows only after a file was read in full; it is the running sum check_header
      // compares against.
      total += out.size;
      // names refuses duplicates, so a manifest is parsed at most once.
      if (out.path == kManifestName) {
        auto manifest = read_manifest(*manifest_text);
        if (!manifest) return std::unexpected(manifest.error());
        package.manifest = std::move(*manifest);
        manifest_seen = true;
      }
    }
    package.entries.push_back(std::move(out));
  }
  // These checks need every entry, so they run only after the loop.
  if (!manifest_seen) return std::unexpected(std::string("the package has no manifest"));
  if (auto tree = no_file_where_a_folder_goes(package.entries); !tree) {
    return std::unexpected(tree.error());
  }
  if (!holds_the_program(package.entries)) {
    return std::unexpected(std::string("the package has no program"));
  }
  return package;
}

std::expected<void, std::string> check_manifest(const Manifest& manifest, std::string_view target,
                                                std::string_view arch, std::string_view version) {
  // All three comparisons are exact string matches.
  if (manifest.name != kPackageName) {
    return std::unexpected(std::string("the package is of another product"));
  }
  if (manifest.target != target || manifest.arch != arch) {
    return std::unexpected(std::string("the package is for another system"));
  }
  // manifest.version is already in version_text form, so `version` has to be given in that same
  // form to match.
  if (manifest.version != version) {
    return std::unexpected("the package holds version " + manifest.version + ", not " +
                           std::string(version));
  }
  return {};
}

}  // namespace kelpa::updater
