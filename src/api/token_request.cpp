#include "api/token_request.hpp"

namespace kelpa::api {

namespace {

HttpRequest form_request(std::string url, const FormPairs& pairs) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = std::move(url);
  request.body = util::serialize_form_urlencoded(pairs);
  request.content_type = "application/x-www-form-urlencoded";
  return request;
}

}  // namespace

std::expected<HttpResponse, HttpFailure> post_form(const HttpClient& http, std::string url,
                                                   const FormPairs& pairs) {
  return http.send(form_request(std::move(url), pairs));
}

std::expected<HttpResponse, HttpFailure> post_token_form(const HttpClient& http,
                                                         std::string_view server,
                                                         const FormPairs& pairs) {
  // A code and a refresh token are good for one use: a second copy of the grant is refused.
  HttpRequest request = form_request(std::string(server) + "/api/oauth/token", pairs);
  request.send_once = true;
  return http.send(request);
}

}  // namespace kelpa::api
