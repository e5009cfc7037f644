/*
 * Builds the bridge's script text. The isolated-world script forwards each kelpa-ipc-call DOM
 * event to the native handler with the view's token added, and answers with a kelpa-ipc-reply
 * carrying the call's id; its __kelpaDeliver turns an event message into a kelpa-ipc-event.
 * deliver_event_script works only after the world script has run, since it calls __kelpaDeliver.
 */
#include "platform/linux/bridge_scripts.hpp"

#include <nlohmann/json.hpp>

namespace kelpa::platform::linux_desktop {
namespace {

// A JSON string is a JavaScript string literal.
std::string js_string(std::string_view text) {
  // Compact JSON with every non-ASCII character escaped, including U+2028 and U+2029, which older
  // JavaScript rejects raw inside a string literal; invalid UTF-8 becomes U+FFFD instead of
  // throwing.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Calls that are not JSON or lack a numeric id are dropped unanswered; a reply that is not JSON or
// lacks ok true becomes an error, keeping the service's text only when it is a string.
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

// Calls and listeners share one id counter. Each listener gets its own deep copy of the payload, a
// throwing listener's error is rethrown later so the others still run, and listeners are walked
// over a copy so one may unlisten during delivery.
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
  // The token goes in as a quoted, escaped literal, so abc becomes "abc".
  script.replace(script.find(mark), mark.size(), js_string(token));
  return script;
}

std::string_view page_bridge_script() { return kPageScript; }

std::string deliver_event_script(std::string_view event_message) {
  // event_message must be JSON text with event and payload fields, since the page script parses
  // it.
  return "__kelpaDeliver(" + js_string(event_message) + ");";
}

}  // namespace kelpa::platform::linux_desktop
