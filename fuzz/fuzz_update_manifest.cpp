// links: kelpa_updater kelpa_util
// The package's manifest, "kelpa-timer.json", as the package reader meets it in an otherwise
// sound package. What reads holds the document's four texts, with the version in its canonical
// form; what the JSON reader takes as a sound manifest the package reader takes too; a manifest
// passes the check against its own fields exactly when it names this product.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "require.hpp"
#include "tar_writer.hpp"
#include "updater/package_reader.hpp"
#include "updater/release.hpp"
#include "updater/semantic_version.hpp"
#include "util/json.hpp"

namespace {

using kelpa::fuzz::TarEntry;

using kelpa::fuzz::require;

// The four texts when the document holds them all, read with the project's JSON reader.
std::optional<kelpa::updater::Manifest> fields_of(std::string_view text) {
  auto doc = kelpa::util::parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  kelpa::updater::Manifest m;
  for (auto [key, field] : {std::pair{"name", &m.name}, std::pair{"version", &m.version},
                            std::pair{"target", &m.target}, std::pair{"arch", &m.arch}}) {
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string manifest_text(reinterpret_cast<const char*>(data), size);
  const std::string tar = kelpa::fuzz::write_tar(
      {{TarEntry::Kind::folder, "bin", 0755, ""},
       {TarEntry::Kind::file, "bin/kelpa-timer", 0755,
        "\x7f"
        "ELF"},
       {TarEntry::Kind::file, std::string(kelpa::updater::kManifestName), 0644, manifest_text}});
  auto package = kelpa::updater::read_package(tar);
  const auto fields = fields_of(manifest_text);
  const auto version = fields ? kelpa::updater::parse_version(fields->version) : std::nullopt;
  if (fields && version) require(package.has_value());
  if (!package) return 0;
  const auto& m = package->manifest;
  auto parsed = kelpa::updater::parse_version(m.version);
  require(parsed && kelpa::updater::version_text(*parsed) == m.version);
  if (fields) {
    require(m.name == fields->name && m.target == fields->target && m.arch == fields->arch);
    require(version && kelpa::updater::version_text(*version) == m.version);
  }
  const bool ours = m.name == kelpa::updater::kPackageName;
  require(kelpa::updater::check_manifest(m, m.target, m.arch, m.version).has_value() == ours);
  if (ours && m.target != "linux")
    require(!kelpa::updater::check_manifest(m, "linux", m.arch, m.version));
  return 0;
}
