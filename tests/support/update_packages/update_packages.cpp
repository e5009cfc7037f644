/*
 * Builds update packages for tests: tar and gzip archives written into memory with libarchive, the
 * file layout of a package with its JSON manifest, and signatures made with libsodium. A TestKey
 * holds a fresh key pair and a random key id, renders its public key as text, and signs data into
 * a four-line signature text. release_document wraps a version, a URL and such a signature text
 * into JSON. base64 underlies the key text, the signature text and the document's signature field.
 */
#include "support/update_packages/update_packages.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kelpa::update_packages {
namespace {

// This is libarchive's write callback: it appends each block to the std::string passed as user
// data and reports every byte as taken.
extern "C" la_ssize_t append_to(archive*, void* user, const void* buffer, size_t length) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

namespace {

std::string write_tar(const std::vector<TarEntry>& entries, bool gzipped) {
  std::string out;
  archive* writer = archive_write_new();
  if (gzipped) archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // One byte per last block keeps libarchive from padding the output to a full block, so the
  // archive ends where its data ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(writer, &out, nullptr, append_to, nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // Only the permission bits are kept; the entry's type comes from its kind below.
    archive_entry_set_perm(entry, e.mode & 07777);
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A declared_size of zero or more goes into the header whatever the data holds, for
        // example 100 declared with 10 bytes of data.
        archive_entry_set_size(
            entry, e.declared_size >= 0 ? e.declared_size : static_cast<long long>(e.data.size()));
        break;
      case TarEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A hard link is a regular-file header naming its target from data, with no content
        // written.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::char_device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case TarEntry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    // Data is written only for files, and not when it is empty.
    if (e.kind == TarEntry::Kind::file && !e.data.empty()) {
      archive_write_data(writer, e.data.data(), e.data.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) { return write_tar(entries, true); }

std::string make_tar(const std::vector<TarEntry>& entries) { return write_tar(entries, false); }

std::string gzip(std::string_view bytes) {
  std::string out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  // The raw format holds a single unnamed stream, so the result is the bytes gzipped with no tar
  // framing.
  archive_write_set_format_raw(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(writer, &out, nullptr, append_to, nullptr);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(writer, entry);
  archive_write_data(writer, bytes.data(), bytes.size());
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::vector<TarEntry> package_entries(std::string_view version, std::string program,
                                      std::string_view arch, std::string_view name) {
  // An ordered_json keeps these keys in this order in the manifest text.
  nlohmann::ordered_json manifest = {
      {"name", name}, {"version", version}, {"target", "linux"}, {"arch", arch}};
  // Paths start with "./" and folders end with a slash. The notices text carries the version:
  // "1.2.0" gives "notices of 1.2.0\n".
  return {
      {"./", TarEntry::Kind::folder, 0755, {}},
      {"./kelpa-timer.json", TarEntry::Kind::file, 0644, manifest.dump()},
      {"./bin/", TarEntry::Kind::folder, 0755, {}},
      {"./bin/kelpa-timer", TarEntry::Kind::file, 0755, std::move(program)},
      {"./share/kelpa-timer/third-party-notices.txt", TarEntry::Kind::file, 0644,
       "notices of " + std::string(version) + "\n"},
  };
}

std::string base64(std::string_view bytes) {
  if (sodium_init() < 0) std::abort();
  // The encoded length counts a terminating NUL: 3 bytes need 4 characters plus 1, and pop_back
  // leaves 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

TestKey::TestKey() {
  // Each TestKey gets a new key pair and a random key id, so a signature from one key does not
  // verify against another.
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id.data(), key_id.size());
}

std::string TestKey::public_key_text() const {
  // The algorithm tag, the key id and the public key are joined, then base64-encoded beneath a
  // comment line.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  raw.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  return "untrusted comment: minisign public key of a test\n" + base64(raw) + "\n";
}

// The whole two-line text is base64-encoded again, so the configured key is a single line.
std::string TestKey::configured_public_key() const { return base64(public_key_text()); }

std::string TestKey::sign(std::string_view data, std::string_view trusted_comment,
                          std::string_view algorithm) const {
  std::array<unsigned char, 64> digest{};
  std::string_view signed_part = data;
  // With "ED", the data is first hashed to 64 bytes with crypto_generichash and the digest is
  // signed; any other algorithm string signs the data as it is.
  if (algorithm == "ED") {
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    signed_part = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  std::array<unsigned char, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(signed_part.data()),
                       signed_part.size(), secret_key_.data());
  // The algorithm string is written as given, followed by the key id and then the signature.
  std::string raw(algorithm);
  raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  raw.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  // The second signature covers the first signature followed by the trusted comment, so changing
  // the comment no longer matches it.
  std::string global_input(reinterpret_cast<const char*>(signature.data()), signature.size());
  global_input += trusted_comment;
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), secret_key_.data());
  // The text has four lines: an untrusted comment, the encoded signature, the trusted comment, and
  // the encoded second signature.
  return "untrusted comment: signature from a test key\n" + base64(raw) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) +
         "\n";
}

std::string release_document(std::string_view version, std::string_view url,
                             std::string_view signature_text) {
  // The signature field is the whole signature text, base64-encoded.
  return nlohmann::json{{"version", version}, {"url", url}, {"signature", base64(signature_text)}}
      .dump();
}

}  // namespace kelpa::update_packages
