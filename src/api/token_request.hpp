#pragma once
// Form posts to the service's token endpoint and to other OAuth endpoints.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http_client.hpp"
#include "util/form_urlencoded.hpp"

namespace kelpa::api {

using util::FormPairs;

// POST of a form body to "{server}/api/oauth/token", without authorisation, sent at most once.
std::expected<HttpResponse, HttpFailure> post_token_form(const HttpClient& http,
                                                         std::string_view server,
                                                         const FormPairs& pairs);

// POST of a form body to any URL, without authorisation.
std::expected<HttpResponse, HttpFailure> post_form(const HttpClient& http, std::string url,
                                                   const FormPairs& pairs);

}  // namespace kelpa::api
