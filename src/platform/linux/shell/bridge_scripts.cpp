/*
 * Builds the bridge's two user scripts and decides which pages get them. The isolated-world script
 * keeps the view's token, forwards each kelpa-ipc-call DOM event to the native message handler and
 * turns the result into a kelpa-ipc-reply event. The page script numbers calls, keeps their
 * promises in a map, and routes kelpa-ipc-event messages to handlers registered through listen.
 * bridge_page_patterns turns a window's allowed access entries into WebKit URL patterns.
 * add_bridge_scripts installs both scripts at document start, top frame only, limited to those
 * patterns, and deliver_event_script is the text run in the isolated world to push one event.
 */
#include "platform/linux/shell/bridge_scripts.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/linux/shell/app_scheme.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// A JSON string is a JavaScript string literal.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Runs in the bridge world. Calls whose detail is not JSON with a numeric id are dropped. Each
// call sends token, command and args, and every outcome becomes one reply event: ok with a value,
// an error text, or unanswered when the promise resolves with undefined. __kelpaDeliver is what
// deliver_event_script calls.
constexpr std::string_view kWorldScript = R"JS((() => {
  const token = __TOKEN__;
  const handler = window.webkit.messageHandlers.kelpa;
  const send = (name, detail) =>
    document.dispatchEvent(new CustomEvent(name, { detail: JSON.stringify(detail) }));
  document.addEventListener('kelpa-ipc-call', (event) => {
    let call;
    try { call = JSON.parse(String(event.detail)); } catch { return; }
    if (!call || typeof call.id !== 'number') return;
    const answer = (reply) => send('kelpa-ipc-reply', { id: call.id, ...reply });
    handler.postMessage(JSON.stringify({ token, command: call.command, args: call.args })).then(
      (text) => {
        // The engine's stand-in for a call the program let go without an answer.
        if (text === undefined) { answer({ unanswered: true }); return; }
        let reply;
        try { reply = JSON.parse(String(text)); } catch { reply = null; }
        if (reply && reply.ok === true) answer({ ok: true, value: reply.value });
        else answer({ ok: false, error: reply && typeof reply.error === 'string' ? reply.error : 'The reply could not be read.' });
      },
      (error) => answer({ ok: false, error: String((error && error.message) || error) }));
  });
  globalThis.__kelpaDeliver = (text) =>
    document.dispatchEvent(new CustomEvent('kelpa-ipc-event', { detail: String(text) }));
})();)JS";

// Runs in the page world, once per document because of the __KELPA_IPC__ check. Calls and
// listeners draw ids from the same counter, so a handler id never equals a pending call id. A
// reply with an unknown id is ignored. A handler that throws is rethrown from a timer so the
// others still run, and each handler gets its own JSON-cloned payload. listen registers locally
// first; if the native side refuses, the local entry is removed and the error rethrown.
constexpr std::string_view kPageScript = R"JS((() => {
  if (window.__KELPA_IPC__) return;
  let next = 0;
  const pending = new Map();
  const handlers = new Map();
  document.addEventListener('kelpa-ipc-reply', (event) => {
    let reply;
    try { reply = JSON.parse(String(event.detail)); } catch { return; }
    const waiting = pending.get(reply && reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.unanswered) return;  // its promise never settles
    if (reply.ok) waiting.resolve(reply.value); else waiting.reject(reply.error);
  });
  document.addEventListener('kelpa-ipc-event', (event) => {
    let message;
    try { message = JSON.parse(String(event.detail)); } catch { return; }
    for (const entry of [...handlers.values()]) {
      if (entry.event !== message.event) continue;
      try { entry.handler(JSON.parse(JSON.stringify(message.payload))); } catch (error) { setTimeout(() => { throw error; }); }
    }
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    let detail;
    try { detail = JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args }); }
    catch (error) { pending.delete(id); reject(String((error && error.message) || error)); return; }
    document.dispatchEvent(new CustomEvent('kelpa-ipc-call', { detail }));
  });
  const listen = (event, handler) => {
    const id = ++next;
    handlers.set(id, { event: String(event), handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      () => () => { handlers.delete(id); return invoke('plugin:event|unlisten', { event: String(event), eventId: id }); },
      (error) => { handlers.delete(id); throw error; });
  };
  Object.defineProperty(window, '__KELPA_IPC__', { value: Object.freeze({ invoke, listen }) });
})();)JS";

}  // namespace

std::string bridge_world_script(std::string_view token) {
  std::string script(kWorldScript);
  const std::string_view mark = "__TOKEN__";
  // The template holds the mark once. The token goes in as a JSON string literal, so none of its
  // characters can close the string or the script.
  script.replace(script.find(mark), mark.size(), js_string(token));
  return script;
}

std::string_view page_bridge_script() { return kPageScript; }

std::string deliver_event_script(std::string_view event_message) {
  // The message is quoted as a string literal; the world script turns it into a kelpa-ipc-event
  // whose detail the page script parses as JSON.
  return "__kelpaDeliver(" + js_string(event_message) + ");";
}

namespace {

// "scheme://host[:port]/path" without the port; none when it isn't of that form.
std::optional<std::string> user_script_pattern(std::string_view url) {
  const auto scheme_end = url.find("://");
  // A missing "://" or an empty scheme, as in "://x", gives no pattern.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  const auto path_start = std::min(rest.find('/'), rest.size());
  std::string_view host = rest.substr(0, path_start);
  std::string_view path = rest.substr(path_start);
  // A colon counts as a port only when no ] follows it: "[::1]" keeps its colons, and "[::1]:8080"
  // loses only ":8080".
  if (const auto colon = host.rfind(':');
      colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos)
    host = host.substr(0, colon);
  if (host.empty()) return std::nullopt;
  return std::string(url.substr(0, scheme_end + 3)) + std::string(host) +
         (path.empty() ? std::string("/*") : std::string(path));
}

bool names_window(const shell::AccessEntry& entry, std::string_view label) {
  // An entry names the window when any of its window globs or web-view globs matches the label.
  auto matches = [&](const std::string& pattern) { return shell::glob_match(pattern, label); };
  return std::ranges::any_of(entry.windows, matches) ||
         std::ranges::any_of(entry.web_views, matches);
}

}  // namespace

std::vector<std::string> bridge_page_patterns(const shell::AccessControl& access,
                                              std::string_view window_label) {
  std::vector<std::string> patterns;
  // Keeps first-seen order and drops duplicates, since several commands can name the same origin.
  auto add = [&](std::string pattern) {
    if (std::ranges::find(patterns, pattern) == patterns.end())
      patterns.push_back(std::move(pattern));
  };
  // Entries of every allowed command are scanned, so one allowed command on an origin is enough to
  // inject the bridge there; each command is still admitted on its own in
  // WebShell::on_bridge_message.
  for (const auto& [command, entries] : access.resolved().allowed) {
    for (const shell::AccessEntry& entry : entries) {
      if (!names_window(entry, window_label)) continue;
      // A local entry maps to the single app-origin pattern whatever its url_pattern; a remote
      // pattern that user_script_pattern cannot read adds nothing.
      if (entry.local) {
        add(std::string(kAppScheme) + "://" + kAppHost + "/*");
      } else if (auto pattern = user_script_pattern(entry.url_pattern)) {
        add(std::move(*pattern));
      }
    }
  }
  return patterns;
}

void add_bridge_scripts(WebKitUserContentManager* content, std::string_view token,
                        const std::vector<std::string>& pages) {
  // With no patterns neither script is added, so a window that no capability names gets no bridge
  // at all.
  if (pages.empty()) return;
  std::vector<const gchar*> allow;
  for (const std::string& page : pages) allow.push_back(page.c_str());
  // The allow list is a null-terminated array of pointers into pages, which must stay alive until
  // both scripts are created.
  allow.push_back(nullptr);
  // The world script goes into kBridgeWorld, so page script cannot read the token embedded in it;
  // the temporary script text lasts to the end of this statement.
  WebKitUserScript* world = webkit_user_script_new_for_world(
      bridge_world_script(token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, world);
  // The content manager holds its own reference, so the local one is dropped at once.
  webkit_user_script_unref(world);
  // The page half uses the same allow list, so a page never gets one half without the other.
  WebKitUserScript* page = webkit_user_script_new(
      std::string(page_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(page);
}

}  // namespace kelpa::platform::linux_desktop
