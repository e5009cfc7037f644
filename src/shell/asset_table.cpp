/*
 * Serves the compiled-in front-end files. A request path, stripped of query and fragment, is
 * looked up exactly in the table, its Brotli bytes are decoded under a size cap, and HTML
 * responses get a Content-Security-Policy whose script-src carries the script hashes.
 * with_first_state separately splices a JSON data block into a page's head.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace kelpa::shell {

// With neither '?' nor '#' present, find_first_of gives npos and substr keeps the whole path:
// "/index.html?x=1#top" becomes "/index.html".
std::string_view strip_query_and_fragment(std::string_view request_path) {
  return request_path.substr(0, request_path.find_first_of("?#"));
}

// Copies each ';'-separated directive unchanged and appends the hashes to any whose name, after
// leading spaces, is script-src: "default-src 'self'; script-src 'self'" with hash h becomes
// "default-src 'self'; script-src 'self' h". A policy without script-src comes back unchanged.
std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> script_hashes) {
  std::string out;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = policy.find(';', begin);
    std::string_view directive = policy.substr(begin, end - begin);
    out += directive;
    std::size_t first = directive.find_first_not_of(' ');
    std::string_view name =
        first == std::string_view::npos ? std::string_view{} : directive.substr(first);
    if (name == "script-src" || name.starts_with("script-src ")) {
      for (std::string_view hash : script_hashes) {
        out += ' ';
        out += hash;
      }
    }
    if (end == std::string_view::npos) return out;
    out += ';';
    begin = end + 1;
  }
}

std::expected<std::string, AssetError> brotli_decode(std::span<const unsigned char> compressed,
                                                     std::size_t max_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(AssetError::corrupt);
  std::string out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  // Each round decodes into this 64 KiB buffer, and the cap is checked before appending, so the
  // result never grows past max_size.
  std::uint8_t buffer[1 << 16];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    std::size_t produced = sizeof buffer - available_out;
    if (out.size() + produced > max_size) return std::unexpected(AssetError::corrupt);
    out.append(reinterpret_cast<const char*>(buffer), produced);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not what the build wrote.
      if (available_in != 0) return std::unexpected(AssetError::corrupt);
      return out;
    }
    // Output pending: decode again into a fresh buffer, with the input pointers carried over. A
    // result asking for more input falls to the error below, since all input was given at once.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or a stream that ends before its last block.
    return std::unexpected(AssetError::corrupt);
  }
}

AssetTable::AssetTable(std::span<const AssetFile> files,
                       std::span<const std::string_view> script_hashes)
    : files_(files), script_hashes_(script_hashes) {}

// A linear scan comparing the stripped path with each entry's path exactly.
const AssetFile* AssetTable::find(std::string_view request_path) const {
  std::string_view path = strip_query_and_fragment(request_path);
  auto it = std::ranges::find(files_, path, &AssetFile::path);
  if (it == files_.end()) return nullptr;
  return &*it;
}

std::expected<AssetResponse, AssetError> AssetTable::serve(
    std::string_view request_path, std::string_view content_security_policy) const {
  const AssetFile* file = find(request_path);
  if (file == nullptr) return std::unexpected(AssetError::not_found);
  auto body = brotli_decode(file->brotli);
  if (!body) return std::unexpected(body.error());
  AssetResponse response{file->mime_type, *std::move(body), std::nullopt};
  // The MIME type is compared exactly; other files leave content_security_policy empty.
  if (file->mime_type == "text/html") {
    response.content_security_policy =
        policy_with_script_hashes(content_security_policy, script_hashes_);
  }
  return response;
}

std::string with_first_state(std::string_view html, std::string_view state_json) {
  std::string block =
      "<script type=\"application/json\" id=\"" + std::string(kFirstStateId) + "\">";
  for (char c : state_json) {
    if (c == '<')
      block += "\\u003c";  // only inside JSON strings, where the escape means the same
    else
      block += c;
  }
  block += "</script>";
  const std::size_t head_end = html.find("</head>");
  std::string out;
  out.reserve(html.size() + block.size());
  // With a "</head>" the block goes just before its first occurrence; without one it goes in front
  // of the whole page.
  const std::size_t at = head_end == std::string_view::npos ? 0 : head_end;
  out.append(html.substr(0, at));
  out.append(block);
  out.append(html.substr(at));
  return out;
}

}  // namespace kelpa::shell
