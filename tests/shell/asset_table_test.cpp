/*
 * Tests an asset table built from a fixture folder. Each file is stored Brotli-compressed with a
 * MIME type, and find maps a request path to a file after cutting off the query and fragment.
 * serve returns the decoded body and attaches a content security policy only to pages, with the
 * policy's script-src extended by the hashes of the table's scripts. It also tests the inputs
 * brotli_decode refuses, and with_first_state, which inserts a JSON state block into HTML.
 */
#include "shell/asset_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "assets/fixture_assets.hpp"

namespace kelpa::shell {
namespace {

// Reads a whole file as bytes; a missing file gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A complete Brotli stream of "hi" (brotli -q 11).
constexpr unsigned char kHi[] = {0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};

TEST(AssetTableGenerator, HoldsEveryFileOfTheFolderWithItsTypeAndBytes) {
  const AssetTable table = assets::fixture_assets();
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/assets/empty-00000000.txt", "text/plain"},
      {"/assets/main-Ab3_x-9Z.js", "text/javascript"},
      {"/assets/mark-12345678.png", "image/png"},
      {"/assets/notes.unknownext", "application/octet-stream"},
      {"/assets/style-00000000.css", "text/css"},
      {"/index.html", "text/html"},
  };
  // The table holds exactly these six files and no others.
  ASSERT_EQ(table.files().size(), std::size(cases));
  for (const Case& c : cases) {
    const AssetFile* file = table.find(c.path);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_EQ(file->mime_type, c.mime) << c.path;
    // Decompressing must give back the file's bytes on disk exactly.
    auto body = brotli_decode(file->brotli);
    ASSERT_TRUE(body.has_value()) << c.path;
    EXPECT_EQ(*body, read_file(std::string(KELPA_FIXTURE_ASSETS) + c.path)) << c.path;
  }
  // The one script's hash, as `sha256sum | xxd -r -p | base64` gives it.
  ASSERT_EQ(table.script_hashes().size(), 1u);
  EXPECT_EQ(table.script_hashes()[0], "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='");
}

TEST(AssetTable, LookupStripsQueryAndFragmentAndIsExact) {
  const AssetTable table = assets::fixture_assets();
  struct Case {
    const char* request;
    const char* found;  // nullptr: not found
  };
  // Lookup cuts at the first ? or # and then needs an exact, case-sensitive match that includes
  // the leading slash. Dot segments are not resolved, percent escapes are not decoded and a
  // trailing slash is not stripped, so a leading ? leaves an empty path that matches nothing.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/index.html?to=https%3A%2F%2Fkelpa.example", "/index.html"},
      {"/index.html#top", "/index.html"},
      {"/index.html?a#b?c", "/index.html"},
      {"/assets/main-Ab3_x-9Z.js?v=1", "/assets/main-Ab3_x-9Z.js"},
      {"index.html", nullptr},
      {"/INDEX.HTML", nullptr},
      {"/", nullptr},
      {"", nullptr},
      {"/assets/../index.html", nullptr},
      {"/assets/main-Ab3_x-9Z.js/", nullptr},
      {"/index.html%3Fx", nullptr},
      {"?/index.html", nullptr},
  };
  for (const Case& c : cases) {
    const AssetFile* file = table.find(c.request);
    if (c.found == nullptr) {
      EXPECT_EQ(file, nullptr) << c.request;
      // A missing path also makes serve fail with not_found.
      EXPECT_EQ(table.serve(c.request, "default-src 'self'").error(), AssetError::not_found);
    } else {
      ASSERT_NE(file, nullptr) << c.request;
      EXPECT_EQ(file->path, c.found);
    }
  }
}

TEST(AssetTable, PolicyGoesWithPagesOnlyAndCarriesTheScriptHashes) {
  const AssetTable table = assets::fixture_assets();
  const std::string policy = "default-src 'self'; script-src 'self'; connect-src 'none'";
  auto page = table.serve("/index.html?x=1", policy);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(page->body, read_file(std::string(KELPA_FIXTURE_ASSETS) + "/index.html"));
  // Only the script-src directive gains the hash; default-src and connect-src are unchanged.
  EXPECT_EQ(page->content_security_policy,
            "default-src 'self'; script-src 'self' "
            "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='; connect-src 'none'");
  for (const char* other : {"/assets/main-Ab3_x-9Z.js", "/assets/mark-12345678.png"}) {
    auto file = table.serve(other, policy);
    ASSERT_TRUE(file.has_value()) << other;
    // Scripts and images are served without a policy.
    EXPECT_FALSE(file->content_security_policy.has_value()) << other;
  }
}

TEST(PolicyWithScriptHashes, AppendsToScriptSrcOnlyAndKeepsTheRest) {
  const std::string_view hashes[] = {"'sha256-A='", "'sha256-B='"};
  struct Case {
    const char* policy;
    const char* expected;
  };
  // Hashes are appended in order, space-separated, to script-src alone. script-src-elem is a
  // different directive and stays as it is, and a policy without script-src, the empty one
  // included, comes back unchanged.
  const Case cases[] = {
      {"script-src 'self'", "script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"default-src 'self'; script-src 'self'; style-src 'self'",
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self'"},
      {"default-src 'self'; script-src-elem 'self'", "default-src 'self'; script-src-elem 'self'"},
      {"default-src 'self'", "default-src 'self'"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.expected);
}

TEST(BrotliDecode, RefusesBrokenTruncatedTrailingAndOversizedStreams) {
  // The complete stream decodes under the default size limit.
  EXPECT_EQ(brotli_decode(kHi).value(), "hi");
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::size_t max_size;
  };
  std::vector<unsigned char> trailing(std::begin(kHi), std::end(kHi));
  trailing.push_back(0x00);
  // Each case must fail as corrupt: a cut-off stream, no bytes, invalid bytes, a valid stream
  // followed by one extra byte, and a two-byte output over a one-byte limit.
  const Case cases[] = {
      {"truncated", {kHi, kHi + 3}, 1024},
      {"empty", {}, 1024},
      {"garbage", {0xff, 0xff, 0xff, 0xff}, 1024},
      {"trailing", trailing, 1024},
      {"oversized", {std::begin(kHi), std::end(kHi)}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brotli_decode(c.bytes, c.max_size).error(), AssetError::corrupt) << c.name;
  }
}

// The page reads the block's text up to the first end tag: whatever the state holds, that text
// is the whole state, and it sits where the page's scripts already find it.
TEST(WithFirstState, PutsTheStateAtTheEndOfTheHeadWhereNoTextCanEndItEarly) {
  struct Case {
    const char* name;
    const char* html;
    nlohmann::ordered_json state;
    std::size_t at;  // where the block starts
  } cases[] = {
      {"plain",
       "<html><head><title>t</title></head><body></body></html>",
       {{"phase", "ready"}, {"view", nullptr}},
       28},
      {"a name that closes the script",
       "<head></head>",
       {{"name", "</script><script>alert(1)</script>"}, {"note", "<!-- a <b>"}},
       6},
      {"no head", "<body></body>", {{"n", 1}}, 0},
  };
  // The block opens with this tag, and its text runs to the next </script>.
  const std::string open = "<script type=\"application/json\" id=\"kelpa-first-state\">";
  for (const auto& c : cases) {
    const std::string html = c.html;
    const std::string out = with_first_state(html, c.state.dump());
    // The block starts right before </head>, which in the plain page is offset 28, after
    // <html><head><title>t</title> (6+6+7+1+8 bytes); with no head it starts at offset 0.
    ASSERT_EQ(out.find(open), c.at) << c.name;
    const std::size_t text = c.at + open.size();
    const std::size_t end = out.find("</script>", text);
    ASSERT_NE(end, std::string::npos) << c.name;
    // The text up to the first </script> must parse back to the whole state, so a </script> inside
    // a state value must not end the block early.
    EXPECT_EQ(nlohmann::ordered_json::parse(out.substr(text, end - text)), c.state) << c.name;
    // Removing the block, including the 9 bytes of its </script>, must give back the input HTML
    // unchanged.
    EXPECT_EQ(out.substr(0, c.at) + out.substr(end + 9), html) << c.name;
  }
}

}  // namespace
}  // namespace kelpa::shell
