/*
 * Keeps the tray item registered with the session bus's StatusNotifierWatcher for as long as the
 * SniRegistration lives. The constructor subscribes to the watcher's
 * StatusNotifierItemUnregistered and PropertiesChanged signals and watches the watcher's bus name.
 * When that name gets an owner, State registers the item and then reads
 * RegisteredStatusNotifierItems to learn that the watcher lists it. A failed registration, an
 * unregistered signal naming the item, or a list that leaves out an item it listed before all
 * count as a drop, and each drop schedules another registration after reregistration_delay. Every
 * callback gets the raw State pointer, so State's destructor cancels pending calls and removes
 * subscriptions, the name watch and the timer before its members go.
 */
#include "platform/linux/tray/sni_registration.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/linux/glib/glib_handles.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemsProperty = "RegisteredStatusNotifierItems";
// Drops further apart than this are not "in a row": the count starts again.
constexpr auto kSteadyAfter = std::chrono::minutes(5);
// Drops past this many in a row get no delay from reregistration_delay, and dropped() then gives
// up until the watcher appears again.
constexpr int kMostDrops = 8;

// False for a null error, so a successful reply is never taken for a cancellation.
bool cancelled(GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Each non-empty name is tried as a prefix of the entry, and what follows it must be nothing or
// start with '/' or '@'. For item "org.kde.StatusNotifierItem-12-1", the entry
// "org.kde.StatusNotifierItem-12-1/StatusNotifierItem" matches but
// "org.kde.StatusNotifierItem-12-10" does not, because its rest "0" is neither. An empty name is
// skipped, so it never matches every entry.
bool names_item(std::string_view entry, std::string_view item_name, std::string_view unique_name) {
  for (std::string_view name : {item_name, unique_name}) {
    if (name.empty() || !entry.starts_with(name)) continue;
    const std::string_view rest = entry.substr(name.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '@') return true;
  }
  return false;
}

// The delay doubles from one second and stops at thirty: drops 1 to 5 give 1, 2, 4, 8 and 16 s,
// drop 6 would give 32 s and gets 30 s, and so do 7 and 8. Drop 0, a negative drop or drop 9 gives
// none.
std::optional<std::chrono::milliseconds> reregistration_delay(int drop) {
  if (drop < 1 || drop > kMostDrops) return std::nullopt;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(1) * (1 << (drop - 1)),
                                             std::chrono::seconds(30));
}

struct SniRegistration::State {
  GObjectPtr<GDBusConnection> bus;
  std::string item_name;
  std::string unique_name;
  std::function<void(bool)> host_changed;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  // Signal subscription ids and the retry timer's source id; 0 means there is none to remove.
  guint unregistered_signal = 0;
  guint properties_signal = 0;
  guint retry = 0;
  BusNameWatch watch;
  // Whether the watcher's bus name has an owner now, as the name watch last reported it.
  bool host = false;
  // The watcher listed the item since it last registered: leaving it out later is a drop.
  bool listed = false;
  int drops = 0;
  // Set when the drops ran out; only appeared() clears it, so a watcher that keeps dropping the
  // item is left alone until it restarts.
  bool gave_up = false;
  // Each of these makes its message print at most once for this State.
  bool said_absent = false;
  bool said_failure = false;
  // When the last registration was sent; dropped() measures from it whether the drops are still in
  // a row.
  std::chrono::steady_clock::time_point registered_at;

  ~State() {
    // Cancelling first makes every pending call's callback see a cancellation and return before it
    // touches this State.
    g_cancellable_cancel(cancellable.get());
    // Dropping the watch stops appeared() and vanished() from being called on a State that is
    // going.
    watch = BusNameWatch();
    for (guint id : {unregistered_signal, properties_signal}) {
      if (id != 0) g_dbus_connection_signal_unsubscribe(bus.get(), id);
    }
    stop_retry();
  }

  void stop_retry() {
    if (retry != 0) g_source_remove(std::exchange(retry, 0));
  }

  // A new or restarted watcher gets the full number of registrations again, so the drop count and
  // gave_up start afresh.
  void appeared() {
    host = true;
    listed = false;
    drops = 0;
    gave_up = false;
    stop_retry();
    host_changed(true);
    register_now();
  }

  // Nothing is registered here; a watcher that comes later is handled by appeared().
  void vanished() {
    host = false;
    listed = false;
    stop_retry();
    host_changed(false);
    if (!std::exchange(said_absent, true)) {
      std::fputs(
          "Kelpa Timer couldn't show its tray icon yet: no StatusNotifierWatcher is on the "
          "session bus; it shows when one starts\n",
          stderr);
    }
  }

  void register_now() {
    registered_at = std::chrono::steady_clock::now();
    // The call times out after 5000 ms; the item is registered by the name it owns on the bus,
    // which the watcher then lists.
    g_dbus_connection_call(
        bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", item_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariantPtr reply(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          // A cancelled call means the State is being destroyed, so the callback returns before
          // reading data.
          if (cancelled(error)) {
            g_error_free(error);
            return;
          }
          auto& s = *static_cast<State*>(data);
          if (!reply) {
            std::string message = take_message(error);
            if (!std::exchange(s.said_failure, true)) {
              std::fprintf(stderr, "Kelpa Timer couldn't show its tray icon: %s\n",
                           message.c_str());
            }
            // A refused or timed-out registration counts as a drop, so it is retried like one the
            // watcher dropped.
            s.dropped();
            return;
          }
          // A registration that succeeded is confirmed only by the watcher's list, which sets
          // listed.
          s.read_list();
        },
        this);
  }

  // Whether the watcher lists the item, so that a later list without it counts as a drop.
  void read_list() {
    // The reply is checked against type (v), so the callback only has to check the variant inside.
    g_dbus_connection_call(
        bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, kItemsProperty), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariantPtr reply(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          if (!reply) {
            // A watcher without the list is followed by its signals alone.
            g_error_free(error);
            return;
          }
          GVariantPtr list;
          {
            GVariant* value = nullptr;
            g_variant_get(reply.get(), "(v)", &value);
            list.reset(value);
          }
          static_cast<State*>(data)->check_list(list.get());
        },
        this);
  }

  void check_list(GVariant* list) {
    // A list that arrives after the watcher vanished, or that is not an array of strings, is
    // ignored.
    if (!host || !g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) return;
    bool ours = false;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* entry = nullptr;
    while (g_variant_iter_next(&iter, "&s", &entry)) {
      if (names_item(entry, item_name, unique_name)) ours = true;
    }
    // Only a change from listed to not listed is a drop; a list that does not yet show an item it
    // has never listed changes nothing.
    if (ours) {
      listed = true;
    } else if (std::exchange(listed, false)) {
      dropped();
    }
  }

  void dropped() {
    // While a retry is pending, a second sign of the same drop (the signal and the changed list)
    // does not count again.
    if (!host || retry != 0 || gave_up) return;
    listed = false;
    // A drop five minutes or more after the last registration starts the count again: one six
    // minutes later becomes drop 1 and waits one second.
    if (std::chrono::steady_clock::now() - registered_at >= kSteadyAfter) drops = 0;
    auto delay = reregistration_delay(++drops);
    if (!delay) {
      gave_up = true;
      std::fprintf(stderr,
                   "Kelpa Timer couldn't keep its tray icon: the tray host dropped it %d times; "
                   "it shows again when the host restarts\n",
                   kMostDrops);
      return;
    }
    retry = g_timeout_add(
        static_cast<guint>(delay->count()),
        [](gpointer data) -> gboolean {
          auto& s = *static_cast<State*>(data);
          // Cleared before registering because returning G_SOURCE_REMOVE ends the source; a later
          // stop_retry() must not remove it again.
          s.retry = 0;
          s.register_now();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static void on_unregistered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) {
    // The type is checked before unpacking, since g_variant_get with a format that does not match
    // the value is an error.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    auto& s = *static_cast<State*>(data);
    const gchar* entry = nullptr;
    g_variant_get(parameters, "(&s)", &entry);
    if (names_item(entry, s.item_name, s.unique_name)) s.dropped();
  }

  static void on_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data) {
    // PropertiesChanged carries the interface name, the changed values and the names whose values
    // were only invalidated.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    auto& s = *static_cast<State*>(data);
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    const gchar** invalidated = nullptr;
    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
    // The '@' format hands back a reference that must be released; '^a&s' gives an array of
    // borrowed strings whose container alone is freed with g_free.
    GVariantPtr changed_owner(changed);
    if (std::string_view(interface) != kWatcherName) {
      g_free(invalidated);
      return;
    }
    // A new list in the signal is checked at once; a list that was only invalidated is read again
    // from the watcher.
    if (GVariantPtr list{g_variant_lookup_value(changed, kItemsProperty, nullptr)}) {
      s.check_list(list.get());
    } else if (invalidated != nullptr && g_strv_contains(invalidated, kItemsProperty)) {
      s.read_list();
    }
    g_free(invalidated);
  }
};

SniRegistration::SniRegistration(GDBusConnection* bus, std::string item_name,
                                 std::function<void(bool host)> host_changed)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  s.item_name = std::move(item_name);
  // Watchers may list the item by the connection's unique name instead of the name it registered,
  // so both are kept for names_item.
  s.unique_name = g_dbus_connection_get_unique_name(bus);
  s.host_changed = std::move(host_changed);
  // Only signals sent by the watcher's name on its path are delivered here.
  s.unregistered_signal = g_dbus_connection_signal_subscribe(
      bus, kWatcherName, kWatcherName, "StatusNotifierItemUnregistered", kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &State::on_unregistered, &s, nullptr);
  // The last filter before the flags matches the first argument, the interface name, so only
  // PropertiesChanged for the watcher's own interface arrives.
  s.properties_signal = g_dbus_connection_signal_subscribe(
      bus, kWatcherName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kWatcherPath,
      kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE, &State::on_properties, &s, nullptr);
  // When the watcher is already on the bus, the watch reports it as appeared, and that first
  // registration starts everything.
  s.watch = BusNameWatch(g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<State*>(data)->appeared();
      },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->vanished(); },
      &s, nullptr));
}

SniRegistration::~SniRegistration() = default;

}  // namespace kelpa::platform::linux_desktop
