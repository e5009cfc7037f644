/*
 * Exports a StatusNotifierItem and its dbusmenu on the session bus and answers hosts' property
 * reads and method calls from one shared State. build_icon must run first: it exports both objects
 * with State as their user data, fills State under its mutex, takes a well-known name for this
 * process and item, and starts SniRegistration, which keeps the item registered and sets
 * State::host. The apply_ methods then change State under the mutex and send the matching signal,
 * which a host answers by reading the properties again. Clicks and menu events are answered to the
 * host first and only then passed to on_icon or on_menu, and withdraw undoes the exports and
 * releases the name.
 */
#include "platform/linux/tray/sni_tray.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/tray/sni_registration.hpp"
#include "platform/linux/xdg/icon_theme.hpp"
#include "platform/tray_point.hpp"
#include "util/image_scale.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// GDBus checks incoming calls and property reads against this description, so the property getters
// below must answer every property it lists.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconAccessibleDesc" type="s" access="read"/>
  <property name="AttentionAccessibleDesc" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
  <property name="XAyatanaOrderingIndex" type="u" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
  <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

// The screen and the pointer now, in device pixels; unscaled and without a pointer when there is
// no display.
ClickScreen click_screen() {
  // Without a display, the default ClickScreen is returned as it is: unscaled and with no pointer.
  ClickScreen screen;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || gdk_display_get_n_monitors(display) == 0) return screen;
  // The X11 backend scales every monitor alike.
  const int scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, 0));
  GdkRectangle all{};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle one;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &one);
    // On the first monitor the union is of that monitor with itself, so the bounds start from it
    // and not from the zeroed rectangle. With scale 2 and one 1920x1080 monitor the bounds become
    // 3840x2160.
    gdk_rectangle_union(i == 0 ? &one : &all, &one, &all);
  }
  screen.scale = scale;
  screen.bounds = {all.x * scale, all.y * scale, static_cast<std::uint32_t>(all.width * scale),
                   static_cast<std::uint32_t>(all.height * scale)};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    screen.pointer = shell::PhysicalPosition{x * scale, y * scale};
  }
  return screen;
}

// The tooltip text goes into the ToolTip title, which hosts read as markup, so characters like '<'
// and '&' become entities: "a<b" becomes "a&lt;b".
std::string escape_markup(const std::string& text) {
  GCharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  return escaped.get();
}

}  // namespace

// Reorders each RGBA pixel to alpha, red, green, blue: bytes (10, 20, 30, 255) become (255, 10,
// 20, 30). Trailing bytes that do not make a whole pixel stay zero.
std::vector<std::uint8_t> argb32_pixmap(const util::RgbaImage& image) {
  std::vector<std::uint8_t> out(image.pixels.size());
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 3];
    out[i + 1] = image.pixels[i];
    out[i + 2] = image.pixels[i + 1];
    out[i + 3] = image.pixels[i + 2];
  }
  return out;
}

// Doubles every underscore, since dbusmenu reads a single '_' as marking the mnemonic:
// "Start_timer" becomes "Start__timer".
std::string dbusmenu_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

struct SniTray::State {
  std::string title;
  mutable std::mutex mutex;
  // Guarded by mutex.
  std::string id;
  // The picture at each of kPixmapSizes, as ARGB32.
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> pixmaps;
  std::string theme_name;
  std::string tooltip;
  std::string label;
  std::vector<TrayMenuItem> menu;  // item i has the dbusmenu id i + 1
  // Raised on each change of an item's enabled state and sent with GetLayout and LayoutUpdated.
  std::uint32_t revision = 1;
  // Where the host last said the icon was clicked; find_icon_rect() answers with it.
  std::optional<shell::ScreenRect> last_point;
  // UI thread only. Declared so that the registration and the exports go before the bus and
  // the node.
  std::function<void(const std::string&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
  GDBusNodeInfoPtr node;
  GObjectPtr<GDBusConnection> bus;
  BusRegistration item_registration, menu_registration;
  std::unique_ptr<SniRegistration> registration;
  std::string bus_name;
  // Set by SniRegistration's callback and read by has_host() and emit() without the mutex.
  std::atomic<bool> host{false};

  // Tells the host of a change. With no watcher on the bus no host has the item: the signal
  // would reach nobody and still wake the bus's thread, so it is left out; a host that comes
  // later reads every property afresh. Takes `args` either way.
  void emit(const char* interface, const char* signal, GVariant* args) const {
    // With no host, a floating args value is sunk and released here, since the signal that would
    // have taken it is not sent.
    if (!host) {
      if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(
        bus.get(), nullptr,
        interface == std::string_view("com.canonical.dbusmenu") ? kMenuPath : kItemPath, interface,
        signal, args, nullptr);
  }

  // Reads pixmaps, so the mutex must be held; each picture is given as width, height and bytes,
  // width and height both its size, and the bytes are copied into the value.
  GVariant* pixmap_property() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& [size, argb] : pixmaps) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&builder, "(ii@ay)", size, size, bytes);
    }
    return g_variant_builder_end(&builder);
  }

  // Mutex held.
  void set_picture(const util::RgbaImage& image, const std::string& name) {
    // A size at which scaling gives no pixels is left out of the list.
    pixmaps.clear();
    for (std::uint32_t size : kPixmapSizes) {
      const util::RgbaImage scaled = image.width == size && image.height == size
                                         ? image
                                         : util::scale_image(image, size, size);
      if (!scaled.pixels.empty())
        pixmaps.emplace_back(static_cast<std::int32_t>(size), argb32_pixmap(scaled));
    }
    theme_name = name;
  }

  // Each value is new and floating; a name not handled here yields nullptr, which on_item_property
  // turns into an UnknownProperty error.
  GVariant* item_property(const gchar* name) const {
    std::lock_guard lock(mutex);
    std::string_view n(name);
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(id.c_str());
    if (n == "Title") return g_variant_new_string(title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    // 0 says the item has no window of its own.
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return pixmap_property();
    // Hosts prefer the name; it is given only while the theme holds it.
    if (n == "IconName")
      return g_variant_new_string(icon_theme_has(theme_name) ? theme_name.c_str() : "");
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") {
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }
    // The tooltip is (icon name, icon pixmaps, title, description): only the title is set, with
    // the escaped text.
    if (n == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           escape_markup(tooltip).c_str(), "");
    }
    // False asks the host to send Activate on a primary click instead of opening the menu itself.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    if (n == "XAyatanaLabel") return g_variant_new_string(label.c_str());
    if (n == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    // A host may fail on any property it reads that has no value, so none is left out.
    if (n == "XAyatanaLabelGuide" || n == "OverlayIconName" || n == "AttentionIconName" ||
        n == "AttentionMovieName" || n == "IconThemePath" || n == "IconAccessibleDesc" ||
        n == "AttentionAccessibleDesc") {
      return g_variant_new_string("");
    }
    return nullptr;
  }

  // Takes no lock, since every value here is constant.
  GVariant* menu_property(const gchar* name) const {
    std::string_view n(name);
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  // Properties of one menu entry (0 is the root); mutex held. Empty `names` means all.
  GVariant* entry_properties(std::int32_t entry, const std::vector<std::string>& names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    auto wanted = [&](std::string_view name) {
      return names.empty() || std::ranges::find(names, name) != names.end();
    };
    auto add = [&](const char* name, GVariant* value) {
      if (wanted(name)) {
        g_variant_builder_add(&builder, "{sv}", name, value);
      } else {
        // Values that were not asked for are floating and unused, so they are sunk and released
        // here.
        g_variant_unref(g_variant_ref_sink(value));
      }
    };
    if (entry == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else {
      const TrayMenuItem& item = menu[static_cast<std::size_t>(entry - 1)];
      if (item.is_separator()) {
        add("type", g_variant_new_string("separator"));
      } else {
        add("label", g_variant_new_string(dbusmenu_label(item.text).c_str()));
        add("enabled", g_variant_new_boolean(item.enabled));
      }
      add("visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
  }

  // Entries 0 to menu.size() exist: with three items, 0 (the root) to 3 are known and 4 is not.
  bool known_entry(std::int32_t entry) const {
    return entry >= 0 && static_cast<std::size_t>(entry) <= menu.size();
  }

  // Only the root has children, so the recursion goes one level deep; depth 0 gives no children
  // and a negative depth, like dbusmenu's -1, gives all. GetLayout(0, -1) returns the root and
  // every item, GetLayout(2, ...) item 2 alone.
  GVariant* layout(std::int32_t entry, std::int32_t depth,
                   const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (entry == 0 && depth != 0) {
      for (std::size_t i = 0; i < menu.size(); ++i) {
        g_variant_builder_add(&children, "v",
                              layout(static_cast<std::int32_t>(i + 1), depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}av)", entry, entry_properties(entry, names), &children);
  }

  // The method handlers. Each answers the host first and tells our handlers afterwards, on the
  // UI thread.

  void click(MouseButton button, GVariant* parameters, GDBusMethodInvocation* invocation) {
    // The host's coordinates go through tray_click_point with the current screen, and the point is
    // kept as a zero-sized rect so find_icon_rect() can answer later.
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    shell::ScreenRect rect{tray_click_point(x, y, click_screen()), shell::PhysicalSize{0, 0}};
    {
      std::lock_guard lock(mutex);
      last_point = rect;
    }
    // Answered before on_icon runs, so a handler that takes long does not keep the host's call
    // waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::click;
    event.button = button;
    event.state = ButtonState::up;
    event.icon_rect = rect;
    if (on_icon) on_icon(event);
  }

  // take_strings frees names_iter, so it is used only through names from here on.
  void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
    gint32 parent = 0, depth = 0;
    GVariantIter* names_iter = nullptr;
    g_variant_get(parameters, "(iias)", &parent, &depth, &names_iter);
    std::vector<std::string> names = take_strings(names_iter);
    std::lock_guard lock(mutex);
    // An unknown parent is refused with InvalidArgs instead of being read past the menu.
    if (!known_entry(parent)) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu entry");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", revision, layout(parent, depth, names)));
  }

  // Unknown ids are left out of the answer without an error.
  void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
    GVariantIter* ids = nullptr;
    GVariantIter* names_iter = nullptr;
    g_variant_get(parameters, "(aias)", &ids, &names_iter);
    std::vector<std::string> names = take_strings(names_iter);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    {
      std::lock_guard lock(mutex);
      gint32 entry = 0;
      while (g_variant_iter_next(ids, "i", &entry)) {
        if (known_entry(entry))
          g_variant_builder_add(&out, "(i@a{sv})", entry, entry_properties(entry, names));
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  }

  // The entry's properties are built for this one name and looked up; an entry without it, such as
  // "label" on a separator, is refused with InvalidArgs.
  void get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
    gint32 entry = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &entry, &name);
    std::lock_guard lock(mutex);
    GVariant* value = nullptr;
    if (known_entry(entry)) {
      // The dictionary from entry_properties is floating, so it is sunk to be owned by all.
      GVariantPtr all(g_variant_ref_sink(entry_properties(entry, {name})));
      value = g_variant_lookup_value(all.get(), name, nullptr);
    }
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  // The ids of the enabled items among `events` that were clicked; unknown entries go to
  // `errors` when given.
  std::vector<std::string> clicked_items(const std::vector<std::pair<gint32, std::string>>& events,
                                         GVariantBuilder* errors) const {
    std::vector<std::string> chosen;
    std::lock_guard lock(mutex);
    for (const auto& [entry, kind] : events) {
      // Entry 0 is the root and can't be chosen, so it is treated like an unknown entry.
      if (!known_entry(entry) || entry == 0) {
        if (errors != nullptr) g_variant_builder_add(errors, "i", entry);
        continue;
      }
      const TrayMenuItem& item = menu[static_cast<std::size_t>(entry - 1)];
      // Only "clicked" events on enabled items that are not separators choose anything; other
      // kinds are accepted and ignored.
      if (kind == "clicked" && !item.is_separator() && item.enabled) chosen.push_back(item.id);
    }
    return chosen;
  }

  void choose(const std::vector<std::string>& chosen) const {
    for (const std::string& item_id : chosen) {
      if (on_menu) on_menu(item_id);
    }
  }

  void event(GVariant* parameters, GDBusMethodInvocation* invocation) {
    gint32 entry = 0;
    const gchar* kind = nullptr;
    // The event's data and timestamp are not used, so they are skipped.
    g_variant_get(parameters, "(i&svu)", &entry, &kind, nullptr, nullptr);
    // Event has no error list, so an unknown entry is accepted and does nothing.
    std::vector<std::string> chosen = clicked_items({{entry, kind}}, nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    choose(chosen);
  }

  void event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::vector<std::pair<gint32, std::string>> events;
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(a(isvu))", &iter);
    gint32 entry = 0;
    const gchar* kind = nullptr;
    while (g_variant_iter_next(iter, "(i&svu)", &entry, &kind, nullptr, nullptr)) {
      events.emplace_back(entry, kind);
    }
    g_variant_iter_free(iter);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::string> chosen = clicked_items(events, &errors);
    // The reply's idErrors lists the unknown entries; the other events were taken.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    choose(chosen);
  }

  // Frees the iterator it is given, so the caller must not use it afterwards.
  static std::vector<std::string> take_strings(GVariantIter* iter) {
    std::vector<std::string> out;
    const gchar* text = nullptr;
    while (g_variant_iter_next(iter, "&s", &text)) out.emplace_back(text);
    g_variant_iter_free(iter);
    return out;
  }

  void call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
};

namespace {

using MethodHandler = void (*)(SniTray::State&, GVariant*, GDBusMethodInvocation*);
// One row per method of either interface, found by name in State::call.
struct MethodRow {
  std::string_view name;
  MethodHandler handle;
};

// Both interfaces' methods; GDBus refuses a method its interface doesn't name before we see it.
constexpr MethodRow kMethods[] = {
    {"Activate", [](SniTray::State& s, GVariant* p,
                    GDBusMethodInvocation* i) { s.click(MouseButton::left, p, i); }},
    {"ContextMenu", [](SniTray::State& s, GVariant* p,
                       GDBusMethodInvocation* i) { s.click(MouseButton::right, p, i); }},
    {"SecondaryActivate", [](SniTray::State& s, GVariant* p,
                             GDBusMethodInvocation* i) { s.click(MouseButton::middle, p, i); }},
    {"Scroll", [](SniTray::State&, GVariant*,
                  GDBusMethodInvocation* i) { g_dbus_method_invocation_return_value(i, nullptr); }},
    {"GetLayout",
     [](SniTray::State& s, GVariant* p, GDBusMethodInvocation* i) { s.get_layout(p, i); }},
    {"GetGroupProperties", [](SniTray::State& s, GVariant* p,
                              GDBusMethodInvocation* i) { s.get_group_properties(p, i); }},
    {"GetProperty",
     [](SniTray::State& s, GVariant* p, GDBusMethodInvocation* i) { s.get_property(p, i); }},
    {"Event", [](SniTray::State& s, GVariant* p, GDBusMethodInvocation* i) { s.event(p, i); }},
    {"EventGroup",
     [](SniTray::State& s, GVariant* p, GDBusMethodInvocation* i) { s.event_group(p, i); }},
    // Our menu never changes while it opens.
    {"AboutToShow",
     [](SniTray::State&, GVariant*, GDBusMethodInvocation* i) {
       g_dbus_method_invocation_return_value(i, g_variant_new("(b)", FALSE));
     }},
    {"AboutToShowGroup",
     [](SniTray::State&, GVariant*, GDBusMethodInvocation* i) {
       g_dbus_method_invocation_return_value(
           i, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                            g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
     }},
};

}  // namespace

void SniTray::State::call(const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation) {
  // A linear search by name; the table is small.
  auto row = std::ranges::find(kMethods, std::string_view(method), &MethodRow::name);
  if (row == std::end(kMethods)) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  row->handle(*this, parameters, invocation);
}

namespace {

// Both exported objects share this handler, with the State pointer as user data.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  static_cast<SniTray::State*>(data)->call(method, parameters, invocation);
}

// Returning nullptr with the error set makes GDBus answer the read with that error.
GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* name, GError** error, gpointer data) {
  GVariant* value = static_cast<SniTray::State*>(data)->item_property(name);
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* name, GError** error, gpointer data) {
  GVariant* value = static_cast<SniTray::State*>(data)->menu_property(name);
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// No set_property handler: every property is read-only, as the introspection says.
const GDBusInterfaceVTable kItemVTable = {on_call, on_item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {on_call, on_menu_property, nullptr, {}};

// Makes each tray of this process get its own name: the second tray of process 4242 asks for
// "org.kde.StatusNotifierItem-4242-2".
std::atomic<int> item_counter{0};

}  // namespace

// Nothing is on the bus until build_icon().
SniTray::SniTray(std::string title) : state_(std::make_unique<State>()) {
  state_->title = std::move(title);
}

SniTray::~SniTray() = default;

void SniTray::withdraw() {
  State& s = *state_;
  // Before build_icon() succeeds there is no bus, and there is nothing to withdraw.
  if (!s.bus) return;
  // The registration goes first so that it cannot register again an item whose objects are about
  // to go.
  s.registration.reset();  // no registering again
  s.item_registration = BusRegistration();
  s.menu_registration = BusRegistration();
  // The name is released only when it is not the connection's unique name; a failure is ignored,
  // and the call waits at most 1000 ms.
  if (s.bus_name != g_dbus_connection_get_unique_name(s.bus.get())) {
    GError* error = nullptr;
    GVariantPtr released(g_dbus_connection_call_sync(
        s.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", s.bus_name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error));
    if (!released) g_error_free(error);
  }
}

// Any failure before State is filled returns the message and leaves State as it was; the handles
// made so far are released on return.
std::expected<void, std::string> SniTray::build_icon(TrayDefinition definition) {
  State& s = *state_;
  GError* error = nullptr;
  GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, &error));
  if (!node) return std::unexpected(take_message(error));
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return std::unexpected("there is no session bus: " + take_message(error));
  BusRegistration item(
      bus.get(), g_dbus_connection_register_object(
                     bus.get(), kItemPath,
                     g_dbus_node_info_lookup_interface(node.get(), "org.kde.StatusNotifierItem"),
                     &kItemVTable, &s, nullptr, &error));
  if (!item) return std::unexpected(take_message(error));
  BusRegistration menu(bus.get(),
                       g_dbus_connection_register_object(
                           bus.get(), kMenuPath,
                           g_dbus_node_info_lookup_interface(node.get(), "com.canonical.dbusmenu"),
                           &kMenuVTable, &s, nullptr, &error));
  if (!menu) return std::unexpected(take_message(error));

  {
    std::lock_guard lock(s.mutex);
    s.id = definition.id;
    s.tooltip = definition.tooltip;
    s.menu = std::move(definition.menu);
    s.set_picture(definition.icon, definition.icon_theme_name);
  }
  s.on_menu = std::move(definition.on_menu);
  s.on_icon = std::move(definition.on_icon);

  std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                     std::to_string(++item_counter);
  // The reply's result code is not read; only a failed call makes the unique name stand for the
  // item.
  GVariantPtr owned(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
  // Without the well-known name the unique name still identifies the item.
  s.bus_name = owned ? name : g_dbus_connection_get_unique_name(bus.get());
  if (!owned) g_error_free(error);
  s.node = std::move(node);
  s.bus = std::move(bus);
  s.item_registration = std::move(item);
  s.menu_registration = std::move(menu);

  // The callback captures State by reference; registration is a member of State and goes before
  // it.
  s.registration = std::make_unique<SniRegistration>(s.bus.get(), s.bus_name,
                                                     [&s](bool host) { s.host = host; });
  return {};
}

// A relaxed read of the flag SniRegistration keeps; no lock is taken.
bool SniTray::has_host() const { return state_->host.load(); }

// Sent on every call, unlike the tooltip and title: NewIcon has no arguments and makes the host
// read IconPixmap and IconName again.
std::expected<void, std::string> SniTray::apply_icon(const util::RgbaImage& image,
                                                     const std::string& theme_name) {
  {
    std::lock_guard lock(state_->mutex);
    state_->set_picture(image, theme_name);
  }
  state_->emit("org.kde.StatusNotifierItem", "NewIcon", nullptr);
  return {};
}

std::expected<void, std::string> SniTray::apply_tooltip(const std::string& text) {
  {
    // The host is told only of a text that changed: each signal wakes it and the bus.
    std::lock_guard lock(state_->mutex);
    if (state_->tooltip == text) return {};
    state_->tooltip = text;
  }
  state_->emit("org.kde.StatusNotifierItem", "NewToolTip", nullptr);
  return {};
}

// No title becomes an empty label; a label equal to the current one sends nothing.
std::expected<void, std::string> SniTray::apply_title(const std::optional<std::string>& title) {
  std::string label = title.value_or("");
  {
    std::lock_guard lock(state_->mutex);
    if (state_->label == label) return {};
    state_->label = label;
  }
  state_->emit("org.kde.StatusNotifierItem", "XAyatanaNewLabel",
               g_variant_new("(ss)", label.c_str(), ""));
  return {};
}

// Separators are never matched by id. The item's index plus one is its dbusmenu entry, so the
// third item becomes entry 3.
std::expected<void, std::string> SniTray::apply_item_enabled(const std::string& item_id,
                                                             bool enabled) {
  std::int32_t entry = 0;
  std::uint32_t revision = 0;
  {
    std::lock_guard lock(state_->mutex);
    auto& menu = state_->menu;
    auto it = std::ranges::find_if(
        menu, [&](const TrayMenuItem& item) { return !item.is_separator() && item.id == item_id; });
    if (it == menu.end()) return std::unexpected("the tray menu has no item " + item_id);
    it->enabled = enabled;
    entry = static_cast<std::int32_t>(it - menu.begin()) + 1;
    revision = ++state_->revision;
  }
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(enabled));
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add(&updated, "(ia{sv})", entry, &props);
  // The update carries only the "enabled" property and removes none.
  state_->emit("com.canonical.dbusmenu", "ItemsPropertiesUpdated",
               g_variant_new("(a(ia{sv})@a(ias))", &updated,
                             g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
  // LayoutUpdated with the new revision and parent 0 makes a host fetch the whole layout again.
  state_->emit("com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", revision, 0));
  return {};
}

// Only a click tells where the icon is; before the first one there is an error.
std::expected<shell::ScreenRect, std::string> SniTray::find_icon_rect() {
  std::lock_guard lock(state_->mutex);
  if (!state_->last_point) {
    return std::unexpected(std::string("the tray host has not said where the icon is"));
  }
  return *state_->last_point;
}

// The well-known name when the request did not fail, else the unique name; empty before
// build_icon().
std::string SniTray::bus_name() const { return state_->bus_name; }

}  // namespace kelpa::platform::linux_desktop
