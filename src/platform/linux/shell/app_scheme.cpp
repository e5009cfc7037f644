/*
 * Serves the compiled-in asset table to WebKit under the app scheme. register_app_scheme attaches
 * serve to a web context and marks the scheme secure and CORS-enabled, and serve then answers each
 * request. A request on any host but kAppHost ends in a GIO error, and so does a missing or
 * damaged asset. A found asset becomes a 200 response that carries its MIME type and nosniff, plus
 * the Content-Security-Policy header when the answer has one. When the files carry a first_state
 * callback, such a page also gets that state spliced into its body before it is sent.
 */
#include "platform/linux/shell/app_scheme.hpp"

#include <cstring>

#include "platform/linux/glib/glib_handles.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// Status 404 maps to G_IO_ERROR_NOT_FOUND and any other status maps to G_IO_ERROR_FAILED; the
// number itself is not sent, only the error code and its text.
void finish_with_error(WebKitURISchemeRequest* request, int status, const char* text) {
  GErrorPtr error(g_error_new_literal(
      G_IO_ERROR, status == 404 ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_FAILED, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  // data is the AppSchemeFiles pointer given at registration, read in place without a copy, so
  // those files must be alive for every request.
  const auto& files = *static_cast<const AppSchemeFiles*>(data);
  // Only the one host: another host would be another origin with the same files.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  // A URI that fails to parse leaves parsed empty and is answered like a wrong host.
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  if (host == nullptr || std::strcmp(host, kAppHost) != 0) {
    finish_with_error(request, 404, "No such page.");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is passed as an empty string.
  auto answer = files.assets.serve(path != nullptr ? path : "", files.content_security_policy);
  if (!answer) {
    finish_with_error(
        request, answer.error() == shell::AssetError::not_found ? 404 : 500,
        answer.error() == shell::AssetError::not_found ? "No such page." : "The page is damaged.");
    return;
  }
  // A page comes with its first state, so that its first frame needs no bridge round trip.
  if (answer->content_security_policy && files.first_state) {
    // Only answers with a policy get state, and the callback may return none; in both cases the
    // body goes out unchanged.
    if (auto state = files.first_state(webkit_uri_scheme_request_get_web_view(request)))
      answer->body = shell::with_first_state(answer->body, *state);
  }
  auto size = static_cast<gssize>(answer->body.size());
  // g_bytes_new copies the body, so the stream does not depend on answer after this function
  // returns.
  GBytesPtr bytes(g_bytes_new(answer->body.data(), answer->body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  std::string mime(answer->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of our own the engine reads the type from them, not from the call above.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  // nosniff stops the engine from guessing a type other than the table's MIME type.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (answer->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer->content_security_policy->c_str());
  }
  // The response takes the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_app_page(std::string_view url) {
  return url.starts_with(std::string(kAppScheme) + "://" + kAppHost + "/");
}

void register_app_scheme(WebKitWebContext* context, const AppSchemeFiles& files) {
  // The files go in as the handler's user data with no destroy notify, so the context never frees
  // them; the const_cast only fits the gpointer parameter, and serve reads them as const.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve,
                                         const_cast<AppSchemeFiles*>(&files), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both registrations apply to the scheme as a whole, for every view built on this context.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace kelpa::platform::linux_desktop
