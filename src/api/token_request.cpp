#include "api/token_request.hpp"

namespace kelpa::api {

std::expected<HttpResponse, HttpFailure> post_form(const HttpClient& http, std::string url,
                                                   const FormPairs& pairs) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = std::move(url);
  request.body = util::serialize_form_urlencoded(pairs);
  request.content_type = "application/x-www-form-urlencoded";
  return http.send(request);
}

std::expected<HttpResponse, HttpFailure> post_token_form(const HttpClient& http,
                                                         std::string_view server,
                                                         const FormPairs& pairs) {
  return post_form(http, std::string(server) + "/api/oauth/token", pairs);
}

}  // namespace kelpa::api
