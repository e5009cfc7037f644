/*
 * Parses the update endpoint's release document into a Release and checks a signed trusted comment
 * against this product, target, arch and version. parse_release refuses oversized, non-object or
 * incomplete documents and keeps the version in its canonical text; check_trusted_comment splits
 * the comment into tab-separated key:value fields before matching them.
 */
#include "updater/release.hpp"

#include <map>

#include "util/json.hpp"

namespace kelpa::updater {

std::expected<Release, std::string> parse_release(std::string_view json_text) {
  // Measured on the raw text, so the JSON reader never sees more than kMaxReleaseBytes.
  if (json_text.size() > kMaxReleaseBytes) {
    return std::unexpected(std::string("the release document is too large"));
  }
  auto read = util::parse_json(json_text);
  if (!read || !read->is_object()) {
    return std::unexpected(std::string("the release document isn't JSON"));
  }
  const nlohmann::json& doc = *read;
  // Points into `doc`, so the strings stay valid while `read` lives; a missing or non-string key
  // gives null.
  auto text_of = [&](const char* key) -> const std::string* {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const std::string* version = text_of("version");
  const std::string* url = text_of("url");
  const std::string* signature = text_of("signature");
  if (version == nullptr || url == nullptr || signature == nullptr) {
    return std::unexpected(std::string("the release document lacks its version, url or signature"));
  }
  auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected(std::string("the offered version isn't a version"));
  auto signature_text = decode_base64(*signature);
  if (!signature_text) return std::unexpected(std::string("the release's signature isn't base64"));
  auto sig = parse_signature_text(*signature_text);
  if (!sig) return std::unexpected(sig.error());
  Release release;
  release.version = std::move(*parsed);
  // Rebuilt from the parsed version; this text is what the trusted comment and the manifest are
  // later matched against.
  release.version_text = version_text(release.version);
  release.url = *url;
  release.signature = std::move(*sig);
  return release;
}

std::string trusted_comment_for(std::string_view target, std::string_view arch,
                                std::string_view version) {
  return "product:" + std::string(kPackageName) + "\ttarget:" + std::string(target) +
         "\tarch:" + std::string(arch) + "\tversion:" + std::string(version);
}

std::expected<void, std::string> check_trusted_comment(std::string_view comment,
                                                       std::string_view target,
                                                       std::string_view arch,
                                                       std::string_view version) {
  // The key is the text before a field's first colon and the value all after it, so "a:b:c" gives
  // key "a" and value "b:c"; fields without a colon are ignored, and fields may come in any order.
  std::map<std::string, std::string, std::less<>> fields;
  while (true) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      // A field given twice counts as a forgery attempt.
      if (!fields.emplace(std::string(field.substr(0, colon)), std::string(field.substr(colon + 1)))
               .second) {
        return std::unexpected(std::string("the signed comment names a field twice"));
      }
    }
    // The last field has no tab after it.
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  // A missing key fails like a wrong value; values must match exactly.
  auto is = [&](std::string_view key, std::string_view want) {
    auto it = fields.find(key);
    return it != fields.end() && it->second == want;
  };
  if (!is("product", kPackageName) || !is("target", target) || !is("arch", arch)) {
    return std::unexpected(std::string("the package is signed for another product or machine"));
  }
  if (!is("version", version)) {
    return std::unexpected(std::string("the package is signed as another version"));
  }
  return {};
}

}  // namespace kelpa::updater
