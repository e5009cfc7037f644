#pragma once
// Test packages: tar.gz archives made in memory, and minisign signatures made with a key
// generated for the test run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::update_packages {

struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink, char_device, fifo };
  std::string name;
  Kind kind = Kind::file;
  unsigned mode = 0644;  // with setuid (04000) or setgid (02000) where a test wants them
  std::string data;      // file contents, or the link target
  // Declared size of a file when it should differ from its data (an oversized header).
  long long declared_size = -1;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);
// The same archive before compression, and gzip of any bytes.
std::string make_tar(const std::vector<TarEntry>& entries);
std::string gzip(std::string_view bytes);

// A whole package tree: the manifest, bin/kelpa-timer (executable) with `program`, and one
// resource file.
std::vector<TarEntry> package_entries(std::string_view version, std::string program = "#!/bin/sh\n",
                                      std::string_view arch = "x86_64",
                                      std::string_view name = "kelpa-timer");

class TestKey {
 public:
  TestKey();
  // Base64 of the two-line public-key text, as the configuration holds it.
  std::string configured_public_key() const;
  std::string public_key_text() const;
  // The four-line signature text; `algorithm` "ED" (prehashed) or "Ed" (legacy).
  std::string sign(std::string_view data, std::string_view trusted_comment,
                   std::string_view algorithm = "ED") const;
  std::array<std::uint8_t, 8> key_id{};

 private:
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

std::string base64(std::string_view bytes);

// {"version", "url", "signature"} with the signature text in base64.
std::string release_document(std::string_view version, std::string_view url,
                             std::string_view signature_text);

}  // namespace kelpa::update_packages
