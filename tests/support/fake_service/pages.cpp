#include "support/fake_service/pages.hpp"

namespace kelpa::fake_service {

namespace {

constexpr std::string_view style =
    "body{margin:0;min-height:100vh;display:grid;place-items:center;font:15px/1.5 sans-serif;"
    "background:#120e12;color:#f3ebe0}main{max-width:28rem;padding:2rem;text-align:center}"
    "h1{font-size:20px;margin:0 0 .5rem}p{margin:0 0 1rem;color:#b8ab9b}"
    "button{font:inherit;padding:.6rem "
    "1.2rem;border:0;border-radius:8px;background:#e8a33d;color:#120e12;"
    "cursor:pointer}";

std::string page(std::string_view title, std::string_view inner) {
  std::string out =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>";
  out += escape_html(title);
  out += "</title><style>";
  out += style;
  out += "</style></head><body><main>";
  out += inner;
  out += "</main></body></html>";
  return out;
}

}  // namespace

std::string stub_page(std::string_view title, std::string_view text) {
  return page(title, "<h1>" + escape_html(title) + "</h1><p>" + escape_html(text) + "</p>");
}

std::string demo_consent_page(const Pairs& query) {
  std::string form =
      "<h1>Sign in to Kelpa</h1><p>This is the local demo service. Kelpa Timer asks to read "
      "and change your day.</p><form method=\"get\" action=\"/oauth/authorize\">";
  for (const auto& [name, value] : query) {
    if (name == "consent") continue;
    form += "<input type=\"hidden\" name=\"" + escape_html(name) + "\" value=\"" +
            escape_html(value) + "\">";
  }
  form +=
      "<button type=\"submit\" name=\"consent\" value=\"demo\">Sign in as the demo "
      "user</button></form>";
  return page("Sign in to Kelpa", form);
}

}  // namespace kelpa::fake_service
