#include "platform/linux/global_shortcuts/portal_shortcuts.hpp"

#include <string_view>
#include <utility>

#include "platform/linux/global_shortcuts/accelerator_keys.hpp"
#include "platform/linux/global_shortcuts/keys_after_shortcut.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// Long enough for a portal the bus starts on demand, short enough not to hold up the start.
constexpr int kProbeTimeoutMs = 3000;

// The caller's part of a request's object path: the unique name without ':', dots as '_'.
std::string sender_part(GDBusConnection* bus) {
  const char* unique = g_dbus_connection_get_unique_name(bus);
  std::string part = unique != nullptr && unique[0] == ':' ? unique + 1 : "";
  for (char& c : part) {
    if (c == '.') c = '_';
  }
  return part;
}

// The text of a string or object path value; "" for anything else.
std::string path_text(GVariant* value) {
  if (value == nullptr) return {};
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(value, nullptr);
  return {};
}

}  // namespace

// One registration: a session of its own, from its creation to its close. The signal
// subscriptions, the calls under way and the answer's time limit each hold a reference.
struct PortalShortcuts::Binding {
  // waiting: for the session before it (of the same token) to be closed.
  enum class Step { waiting, creating, binding, bound };

  GDBusConnection* bus = nullptr;  // a reference of its own
  std::string trigger;
  std::string description;
  std::string session_token;
  std::string request_token;  // this binding's own prefix of its requests' tokens
  std::function<void(const KeyEvent&)> action;
  std::function<void(BindingOutcome)> done;
  Step step = Step::waiting;
  std::string session;
  std::string request;  // the request whose answer is awaited
  guint response_signal = 0;
  guint activated_signal = 0;
  guint deactivated_signal = 0;
  std::chrono::milliseconds limit{0};
  guint answer_limit = 0;
  bool create_pending = false;  // the desktop has not said yet whether it made the session
  bool closed = false;
  bool released = false;  // closed, and its session gone (or never made)
  std::function<void()> on_released;

  using Ref = std::shared_ptr<Binding>;
  static gpointer hold(const Ref& self) { return new Ref(self); }
  static void release(gpointer data) { delete static_cast<Ref*>(data); }
  static Binding& of(gpointer data) { return **static_cast<Ref*>(data); }

  ~Binding() {
    if (bus != nullptr) g_object_unref(bus);
  }

  std::string request_path(const std::string& handle_token) const {
    return std::string(kPortalPath) + "/request/" + sender_part(bus) + "/" + handle_token;
  }

  void unsubscribe(guint& id) {
    if (id != 0) g_dbus_connection_signal_unsubscribe(bus, std::exchange(id, 0));
  }

  // Subscribed before the call, so that an answer sent at once is not missed.
  void await(const Ref& self, const std::string& path) {
    unsubscribe(response_signal);
    request = path;
    response_signal = g_dbus_connection_signal_subscribe(
        bus, kPortal, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Binding::on_response, hold(self), &Binding::release);
  }

  void call(const Ref& self, const char* method, GVariant* parameters) {
    g_dbus_connection_call(bus, kPortal, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           &Binding::on_called, hold(self));
  }

  // The session before this one is gone: make this one, unless it was dropped meanwhile.
  void predecessor_released(const Ref& self) {
    if (closed) {
      set_released();
      return;
    }
    start(self);
  }

  // Each registration has its own limit from the moment it is asked for, waiting for the one
  // before it included, so that a desktop that never answers holds up no answer.
  void start_limit(const Ref& self) {
    answer_limit = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
          Binding& b = of(data);
          b.answer_limit = 0;
          // A desktop that never answers is not waited for any longer, nor its session.
          const bool was_pending = std::exchange(b.create_pending, false);
          if (b.closed) {
            if (was_pending && b.session.empty()) b.set_released();
            return G_SOURCE_REMOVE;
          }
          b.fail("the desktop's shortcut service gave no answer", false);
          return G_SOURCE_REMOVE;
        },
        hold(self), &Binding::release);
  }

  void start(const Ref& self) {
    step = Step::creating;
    create_pending = true;
    const std::string handle = request_token + "_create";
    await(self, request_path(handle));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    call(self, "CreateSession", g_variant_new("(a{sv})", &options));
  }

  void bind(const Ref& self) {
    step = Step::binding;
    auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer data) {
      Binding& b = of(data);
      const gchar* session = nullptr;
      const gchar* id = nullptr;
      GVariant* options = nullptr;
      g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, &options);
      KeyEvent key;
      key.state = std::string_view(signal) == "Activated" ? KeyState::pressed : KeyState::released;
      // The signal's own timestamp is not the X server's: only a token lets a window take the
      // focus for the press.
      const gchar* token = nullptr;
      if (g_variant_lookup(options, "activation_token", "&s", &token)) key.activation.token = token;
      g_variant_unref(options);
      if (b.closed || b.session != session || kPortalShortcutId != id || !b.action) return;
      if (key.state != KeyState::pressed) {
        b.action(key);
        return;
      }
      keys_after_shortcut::keyboard_hold().around([&] { b.action(key); });
    };
    for (auto [signal, id] : {std::pair{"Activated", &activated_signal},
                              std::pair{"Deactivated", &deactivated_signal}}) {
      *id = g_dbus_connection_signal_subscribe(bus, kPortal, kShortcutsInterface, signal,
                                               kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                               on_signal, hold(self), &Binding::release);
    }
    const std::string handle = request_token + "_bind";
    await(self, request_path(handle));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", std::string(kPortalShortcutId).c_str(),
                          &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle.c_str()));
    // No parent window: the program has no window of its own open at start.
    call(self, "BindShortcuts",
         g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options));
  }

  void stop_limit() {
    if (answer_limit != 0) g_source_remove(std::exchange(answer_limit, 0));
  }

  void close(const Ref& self) {
    if (closed) return;
    closed = true;
    // A session still being made keeps the limit: the next one waits for it no longer.
    if (!create_pending) stop_limit();
    // A session still being made is heard of once more, to be closed as soon as it exists.
    if (!create_pending) unsubscribe(response_signal);
    unsubscribe(activated_signal);
    unsubscribe(deactivated_signal);
    if (auto report = std::exchange(done, nullptr)) {
      report(std::unexpected(ShortcutRefusal{std::string(kSupersededShortcut), false, true}));
    }
    // Waiting for the one before it: released when that one is.
    if (step == Step::waiting) return;
    if (!session.empty()) {
      close_session(self);
    } else if (!create_pending) {
      set_released();
    }
    // Else the session goes as soon as the desktop says it exists (see `answered`), or at the
    // limit.
  }

  void close_session(const Ref& self) {
    // A session the portal already dropped is as good as closed: any answer releases it.
    g_dbus_connection_call(
        bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          Ref self = *static_cast<Ref*>(data);
          Binding::release(data);
          if (GVariant* reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
            g_variant_unref(reply);
          self->set_released();
        },
        hold(self));
  }

  void set_released() {
    if (released) return;
    released = true;
    stop_limit();
    if (auto next = std::exchange(on_released, nullptr)) next();
  }

  void fail(std::string reason, bool by_user) {
    if (closed) return;
    auto report = std::exchange(done, nullptr);
    // Holds itself while it closes: the caller's reference may be the last.
    Ref self = self_ref.lock();
    if (self) close(self);
    if (report) report(std::unexpected(ShortcutRefusal{std::move(reason), by_user}));
  }

  std::weak_ptr<Binding> self_ref;

  static void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    Ref self = *static_cast<Ref*>(data);
    release(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      if (error != nullptr) g_dbus_error_strip_remote_error(error);
      std::string reason = "the desktop's shortcut service failed: ";
      reason += error != nullptr ? error->message : "no answer";
      g_clear_error(&error);
      if (self->step == Step::creating) self->create_pending = false;
      if (self->closed) {
        if (self->session.empty() && !self->create_pending) self->set_released();
        return;
      }
      self->fail(std::move(reason), false);
      return;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // A portal that names the request otherwise answers there.
    if (!self->closed && self->request != handle) self->await(self, handle);
    g_variant_unref(reply);
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    Ref self = *static_cast<Ref*>(data);
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    self->answered(self, code, results);
    g_variant_unref(results);
  }

  void take_session(guint32 code, GVariant* results) {
    create_pending = false;
    if (code != 0) return;
    GVariant* value = g_variant_lookup_value(results, "session_handle", nullptr);
    session = path_text(value);
    if (value != nullptr) g_variant_unref(value);
    if (!session.empty() && !g_variant_is_object_path(session.c_str())) session.clear();
  }

  void answered(const Ref& self, guint32 code, GVariant* results) {
    unsubscribe(response_signal);
    if (step == Step::creating) take_session(code, results);
    if (closed) {
      // Dropped while the session was being made: it goes as soon as it exists.
      if (step == Step::creating) {
        if (!session.empty()) {
          close_session(self);
        } else {
          set_released();
        }
      }
      return;
    }
    if (code != 0) {
      if (code == 1) {
        fail("it was turned down on the desktop", true);
      } else {
        fail("the desktop's shortcut service refused it", false);
      }
      return;
    }
    if (step == Step::creating) {
      if (session.empty()) {
        fail("the desktop's shortcut service gave no session", false);
        return;
      }
      bind(self);
      return;
    }
    if (step == Step::binding) {
      bool bound = false;
      if (GVariant* list =
              g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const gchar* id = nullptr;
        while (g_variant_iter_next(&iter, "(&sa{sv})", &id, nullptr)) {
          if (kPortalShortcutId == id) bound = true;
        }
        g_variant_unref(list);
      }
      if (!bound) {
        fail("the desktop's shortcut service bound no keys to it", false);
        return;
      }
      step = Step::bound;
      stop_limit();
      if (auto report = std::exchange(done, nullptr)) report({});
    }
  }
};

std::expected<std::string, std::string> portal_trigger(std::string_view accelerator) {
  auto keys = read_accelerator(accelerator);
  if (!keys) return std::unexpected(keys.error());
  std::string out;
  if (keys->control) out += "CTRL+";
  if (keys->super) out += "LOGO+";
  if (keys->alt) out += "ALT+";
  if (keys->shift) out += "SHIFT+";
  return out + keys->keysym;
}

bool portal_offers_shortcuts(GDBusConnection* bus, const std::string& app_id) {
  if (bus == nullptr) return false;
  // Portals before the registry name a program started outside a sandbox by other means; a
  // refusal here changes nothing below.
  if (GVariant* registered = g_dbus_connection_call_sync(
          bus, kPortal, kPortalPath, "org.freedesktop.host.portal.Registry", "Register",
          g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE,
          kProbeTimeoutMs, nullptr, nullptr)) {
    g_variant_unref(registered);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  GVariant* version = nullptr;
  g_variant_get(reply, "(v)", &version);
  bool offered =
      g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version) >= 1;
  g_variant_unref(version);
  g_variant_unref(reply);
  return offered;
}

std::string portal_session_token(std::string_view app_id) {
  std::string token(app_id);
  for (char& c : token) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  return token;
}

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::string description,
                                 std::string session_token, std::chrono::milliseconds answer_limit)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      description_(std::move(description)),
      session_token_(std::move(session_token)),
      answer_limit_(answer_limit) {}

PortalShortcuts::~PortalShortcuts() {
  // Nobody is left to hear that the binding went.
  if (current_) current_->done = nullptr;
  (void)unregister_all();
  g_object_unref(bus_);
}

void PortalShortcuts::register_accelerator(const std::string& accelerator,
                                           std::function<void(const KeyEvent& key)> action,
                                           std::function<void(BindingOutcome outcome)> done) {
  auto trigger = portal_trigger(accelerator);
  if (!trigger) {
    done(std::unexpected(ShortcutRefusal{trigger.error(), false}));
    return;
  }
  (void)unregister_all();
  auto binding = std::make_shared<Binding>();
  binding->self_ref = binding;
  binding->bus = G_DBUS_CONNECTION(g_object_ref(bus_));
  binding->trigger = std::move(*trigger);
  binding->description = description_;
  binding->session_token = session_token_;
  binding->request_token = session_token_ + "_" + std::to_string(++next_request_);
  binding->action = std::move(action);
  binding->done = std::move(done);
  binding->limit = answer_limit_;
  binding->start_limit(binding);
  current_ = binding;
  auto previous = std::exchange(last_, binding);
  if (previous && !previous->released) {
    previous->on_released = [binding] { binding->predecessor_released(binding); };
    return;
  }
  binding->start(binding);
}

std::expected<void, std::string> PortalShortcuts::unregister_all() {
  if (current_) {
    auto binding = std::exchange(current_, nullptr);
    binding->close(binding);
  }
  return {};
}

}  // namespace kelpa::platform::linux_desktop
