#pragma once
// The compiled-in front-end files: root-relative path -> MIME type and Brotli-compressed bytes,
// made at build time by kelpa_asset_table (asset_table.cmake) and served from kelpa-app://.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::shell {

struct AssetFile {
  std::string_view path;  // "/index.html", "/assets/popover-1a2b3c4d.js"
  std::string_view mime_type;
  std::span<const unsigned char> brotli;
};

// What the asset server answers for one request.
struct AssetResponse {
  std::string_view mime_type;
  std::string body;
  // Set for HTML pages only: the policy to send as the Content-Security-Policy header.
  std::optional<std::string> content_security_policy;
};

enum class AssetError { not_found, corrupt };

// The request path without its query and fragment.
std::string_view strip_query_and_fragment(std::string_view request_path);

// The policy with the script hashes appended to its "script-src" directive.
std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> script_hashes);

// Decodes a Brotli stream; output beyond max_size counts as corrupt.
std::expected<std::string, AssetError> brotli_decode(std::span<const unsigned char> compressed,
                                                     std::size_t max_size = 64u << 20);

// The id of the element that hands a page its first state: a JSON data block, which the page
// reads before its first frame instead of asking over the bridge. Scripts are not run from it.
inline constexpr std::string_view kFirstStateId = "kelpa-first-state";

// `html` with `state_json` in that data block, placed at the end of its head (at the start when
// it has none). Every "<" of the JSON is escaped, so no text in it can end the block.
std::string with_first_state(std::string_view html, std::string_view state_json);

class AssetTable {
 public:
  AssetTable() = default;
  // The files and the script hashes of the .js files,
  // each "'sha256-<base64>'".
  AssetTable(std::span<const AssetFile> files, std::span<const std::string_view> script_hashes);

  // Exact lookup of the path after stripping query and fragment.
  const AssetFile* find(std::string_view request_path) const;

  // The decoded file; HTML also gets the policy (with the script hashes) as its header.
  std::expected<AssetResponse, AssetError> serve(std::string_view request_path,
                                                 std::string_view content_security_policy) const;

  std::span<const AssetFile> files() const { return files_; }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }

 private:
  std::span<const AssetFile> files_;
  std::span<const std::string_view> script_hashes_;
};

}  // namespace kelpa::shell
