/*
 * Tests the StatusNotifierItem tray against a real session bus. A fake watcher stands in for the
 * host's registry, and a Host with its own connection reads properties, calls methods and records
 * signals as a panel would. The fixture's SetUp points the XDG data folders at a temporary folder,
 * starts the watcher, builds the tray from timer_definition and waits until the item is listed,
 * keeping its bus name for every call. Recorded collects what the menu and icon handlers receive.
 * The tests without the fixture build the tray before any watcher exists, and the last tests check
 * the pure helpers directly.
 */
#include "platform/linux/tray/sni_tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/main_loop.hpp"
#include "platform/linux/tray/sni_registration.hpp"
#include "support/fake_desktop/fake_watcher.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

using kelpa::testing::serve_until;
using kelpa::testing::while_serving;

// Lets a unique_ptr own one GVariant reference and drop it with g_variant_unref.
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// A tray host's view of the item: its own connection, calls made while the test serves the item.
class Host {
 public:
  // Opens a new connection instead of reusing a shared one, so the host's calls and signal matches
  // come from a unique name of their own, as a separate panel's would.
  Host() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
  }
  ~Host() { g_object_unref(bus_); }

  Variant call(const std::string& name, const char* path, const char* interface, const char* method,
               GVariant* args) {
    // Takes ownership of a floating argument tuple so it is released below exactly once, whether
    // or not the call runs; g_dbus_connection_call_sync only borrows a value that is no longer
    // floating.
    GVariant* owned_args = args != nullptr ? g_variant_ref_sink(args) : nullptr;
    // Each call is bounded by a 5000 ms timeout.
    Variant reply(while_serving([&] {
      GError* error = nullptr;
      GVariant* r =
          g_dbus_connection_call_sync(bus_, name.c_str(), path, interface, method, owned_args,
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      // A failed call is a non-fatal test failure; the returned Variant is then null, which
      // callers check before use.
      if (error != nullptr) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
      }
      return r;
    }));
    if (owned_args != nullptr) g_variant_unref(owned_args);
    return reply;
  }

  // Properties.Get answers "(v)"; the "v" extraction yields a new reference to the inner value,
  // which the returned Variant owns. It returns null when the call failed.
  Variant property(const std::string& name, const char* property) {
    Variant reply = call(name, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }

  // Records each signal of the item's interface by name, with its first text argument if any;
  // the match is in place on return.
  void record_signals(const std::string& name, std::vector<std::string>& seen) {
    // Matches on sender, interface and path with any member. The captureless lambda becomes a
    // plain function pointer through the unary plus, with &seen as its data. The subscription id
    // is not kept, so the match lasts as long as bus_, and seen must outlive this Host.
    g_dbus_connection_signal_subscribe(
        bus_, name.c_str(), "org.kde.StatusNotifierItem", nullptr, kItemPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
            GVariant* args, gpointer data) {
          // For example, XAyatanaNewLabel carrying "1:05:09" is recorded as "XAyatanaNewLabel
          // 1:05:09", while NewToolTip, which has no string first argument, is recorded as just
          // "NewToolTip".
          std::string entry = signal;
          if (g_variant_n_children(args) > 0) {
            Variant first(g_variant_get_child_value(args, 0));
            if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING))
              entry += std::string(" ") + g_variant_get_string(first.get(), nullptr);
          }
          static_cast<std::vector<std::string>*>(data)->push_back(entry);
        },
        &seen, nullptr);
    (void)text(name, "Id");  // one round trip after the match rule
  }

  // Yields "" when the property could not be read, so a test expecting "" cannot tell a failed
  // read from an empty text.
  std::string text(const std::string& name, const char* property) {
    Variant value = this->property(name, property);
    return value ? g_variant_get_string(value.get(), nullptr) : "";
  }

 private:
  GDBusConnection* bus_ = nullptr;
};

// Row-major RGBA, four bytes per pixel, two pixels wide and one high.
util::RgbaImage two_pixels() {
  // Red opaque, then half-transparent blue.
  return {2, 1, {0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x80}};
}

// 32 x 32 of the idle ground's first colour.
util::RgbaImage flat_icon() {
  // Fills 32 × 32 = 1024 pixels of four RGBA bytes each, 4096 bytes in all.
  util::RgbaImage image{32, 32, {}};
  for (int i = 0; i < 32 * 32; ++i)
    image.pixels.insert(image.pixels.end(), {0x3b, 0x2f, 0x8f, 0xff});
  return image;
}

struct Recorded {
  std::vector<std::string> menu;
  std::vector<TrayIconEvent> icon;
};

// The handlers capture recorded by reference, so it must outlive the tray. The menu ids here are
// what on_menu reports, and "sign_out" starts disabled.
TrayDefinition timer_definition(Recorded& recorded) {
  TrayDefinition definition;
  definition.id = "timer";
  definition.icon = flat_icon();
  definition.icon_theme_name = "work.kelpa.timer";
  definition.tooltip = "Kelpa Timer";
  definition.menu = {{"open_main", "Open Kelpa", true},
                     {"open", "Open Kelpa Timer", true},
                     TrayMenuItem::separator(),
                     {"sign_out", "Sign out", false},
                     {"quit", "Quit Kelpa Timer", true}};
  definition.on_menu = [&recorded](const std::string& id) { recorded.menu.push_back(id); };
  definition.on_icon = [&recorded](const TrayIconEvent& e) { recorded.icon.push_back(e); };
  return definition;
}

// Members are built in declaration order and destroyed in reverse. Because recorded is declared
// before tray, it outlives the tray whose handlers write to it, and data_home is removed last.
class SniTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Icon theme lookups should see only what a test installs; XDG_DATA_DIRS names a subfolder the
    // tests never create.
    setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", (data_home.path() / "none").c_str(), 1);
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    ASSERT_TRUE(tray.build(timer_definition(recorded)));
    // Registration is asynchronous: the loop is served until the watcher lists the item, and name
    // is the service string the item registered with.
    ASSERT_TRUE(serve_until([&] { return !watcher.items().empty(); }));
    name = watcher.items()[0].service;
  }

  kelpa::testing::TempFolder data_home;
  fake_desktop::FakeWatcher watcher;
  Recorded recorded;
  SniTray tray{"Kelpa Timer"};
  Host host;
  std::string name;
};

TEST_F(SniTrayTest, RegistersWithTheWatcherAndShowsItsProperties) {
  EXPECT_EQ(name, tray.bus_name());
  // The texts come from timer_definition and the SniTray constructor.
  EXPECT_EQ(host.text(name, "Id"), "timer");
  EXPECT_EQ(host.text(name, "Status"), "Active");
  EXPECT_EQ(host.text(name, "Category"), "ApplicationStatus");
  EXPECT_EQ(host.text(name, "Title"), "Kelpa Timer");
  Variant menu = host.property(name, "Menu");
  ASSERT_TRUE(menu);
  EXPECT_STREQ(g_variant_get_string(menu.get(), nullptr), kMenuPath);
}

// A host reads every property at once and may give up on the item over one that has no value
// or another type: each is there, of the type hosts expect.
TEST_F(SniTrayTest, AnswersEveryPropertyAHostReadsInOneCall) {
  // GetAll answers "(a{sv})", so child 0 is the property dictionary looked up below.
  Variant reply = host.call(name, kItemPath, "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_TRUE(reply);
  Variant all(g_variant_get_child_value(reply.get(), 0));
  const std::pair<const char*, const char*> expected[] = {
      {"Category", "s"},
      {"Id", "s"},
      {"Title", "s"},
      {"Status", "s"},
      {"WindowId", "i"},
      {"IconThemePath", "s"},
      {"Menu", "o"},
      {"ItemIsMenu", "b"},
      {"IconName", "s"},
      {"IconPixmap", "a(iiay)"},
      {"OverlayIconName", "s"},
      {"OverlayIconPixmap", "a(iiay)"},
      {"AttentionIconName", "s"},
      {"AttentionIconPixmap", "a(iiay)"},
      {"AttentionMovieName", "s"},
      {"ToolTip", "(sa(iiay)ss)"},
      {"XAyatanaLabel", "s"},
      {"XAyatanaLabelGuide", "s"},
      {"XAyatanaOrderingIndex", "u"},
      {"IconAccessibleDesc", "s"},
      {"AttentionAccessibleDesc", "s"},
  };
  // The lookup accepts any type, so each type is compared separately as its D-Bus signature
  // string; a missing property stops the test at that name.
  for (const auto& [property, type] : expected) {
    Variant value(g_variant_lookup_value(all.get(), property, nullptr));
    ASSERT_TRUE(value) << property;
    EXPECT_STREQ(g_variant_get_type_string(value.get()), type) << property;
  }
}

// However the host lets the item go, the item registers with it again and is listed again.
TEST_F(SniTrayTest, RegistersAgainWheneverTheHostDropsTheItem) {
  using Drop = fake_desktop::FakeWatcher::Drop;
  // An ASSERT inside one of these void lambdas returns only from the lambda, not from the test.
  const std::pair<const char*, std::function<void()>> drops[] = {
      {"unregistered", [&] { watcher.drop(name, Drop::signal); }},
      {"left out of the list", [&] { watcher.drop(name, Drop::forget); }},
      {"the host restarts",
       [&] {
         watcher.stop();
         ASSERT_TRUE(watcher.start());
       }},
  };
  for (const auto& [how, drop] : drops) {
    SCOPED_TRACE(how);
    // The count before the drop; re-registration appends a new entry, so success means the list
    // grows past it, for example from 1 to 2 after the first drop.
    const std::size_t registrations = watcher.items().size();
    // The item has read the list since it registered, as it does after each registration; a
    // call after it puts that answer on the bus before the drop.
    ASSERT_TRUE(serve_until([&] { return watcher.list_reads() >= registrations; }));
    host.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
              "org.freedesktop.DBus.Properties", "Get",
              g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "ProtocolVersion"));
    drop();
    ASSERT_TRUE(serve_until([&] { return watcher.items().size() > registrations; }));
    EXPECT_EQ(watcher.items().back().service, name);
    EXPECT_EQ(host.text(name, "Id"), "timer");
  }
}

// Panels ask for their own size; each gets the picture drawn at it, not scaled by the panel.
TEST_F(SniTrayTest, SendsThePictureAtThePanelSizes) {
  // IconPixmap is "a(iiay)": width, height and the pixel bytes of each size.
  Variant pixmaps = host.property(name, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  std::vector<gint32> sizes;
  for (std::size_t i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    // Element size 1 reads the "ay" as raw bytes without copying; data stays valid while bytes is
    // held.
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(width, height);
    // A 16 × 16 entry must carry 16 × 16 × 4 = 1024 bytes.
    EXPECT_EQ(size, static_cast<gsize>(width) * height * 4) << width;
    // Flat art stays flat at every size, in the big-endian ARGB order.
    for (gsize at = 0; at + 3 < size; at += 4) {
      // The icon's RGBA 3b 2f 8f ff arrives as ff 3b 2f 8f, with alpha moved to the front.
      ASSERT_EQ(std::vector<std::uint8_t>(data + at, data + at + 4),
                (std::vector<std::uint8_t>{0xff, 0x3b, 0x2f, 0x8f}))
          << width << " at " << at;
    }
    sizes.push_back(width);
    g_variant_unref(bytes);
  }
  // The sizes are compared in the order the item lists them.
  EXPECT_EQ(sizes, (std::vector<gint32>{16, 22, 24, 32, 48, 64}));
}

// The theme lookup follows the XDG_DATA_HOME set in SetUp. Any file named after the theme name
// under hicolor/48x48/apps is enough for IconName to report it; the file holds three bytes, not an
// image.
TEST_F(SniTrayTest, NamesThePictureOnceTheIconThemeHoldsIt) {
  EXPECT_EQ(host.text(name, "IconName"), "") << "nothing installed yet";
  const auto apps = data_home.path() / "icons" / "hicolor" / "48x48" / "apps";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "work.kelpa.timer.png") << "png";
  EXPECT_EQ(host.text(name, "IconName"), "work.kelpa.timer");
  // Changing the theme name to one not installed makes IconName empty again.
  ASSERT_TRUE(tray.set_icon(flat_icon(), "work.kelpa.timer-running"));
  EXPECT_EQ(host.text(name, "IconName"), "") << "the running picture isn't installed";
}

TEST_F(SniTrayTest, ToolTipAndLabelFollowTheSettersEscaped) {
  // The tooltip title is escaped as markup: &, < and > become entities while the middle dots pass
  // through unchanged, and the body text stays empty.
  ASSERT_TRUE(tray.set_tooltip("Kelpa Timer · R&D <b>Atlas</b> · 1:05"));
  ASSERT_TRUE(tray.set_title(std::string("1:05:09")));
  Variant tooltip = host.property(name, "ToolTip");
  ASSERT_TRUE(tooltip);
  const gchar* title = nullptr;
  const gchar* text = nullptr;
  // The & formats borrow strings from tooltip, valid while it lives; the two nullptr arguments
  // skip the icon name and pixmaps.
  g_variant_get(tooltip.get(), "(&sa(iiay)&s&s)", nullptr, nullptr, &title, &text);
  EXPECT_STREQ(title, "Kelpa Timer · R&amp;D &lt;b&gt;Atlas&lt;/b&gt; · 1:05");
  EXPECT_STREQ(text, "");
  EXPECT_EQ(host.text(name, "XAyatanaLabel"), "1:05:09");
  // An empty optional clears the label to "".
  ASSERT_TRUE(tray.set_title(std::nullopt));
  EXPECT_EQ(host.text(name, "XAyatanaLabel"), "");
}

// Each signal wakes the host and the bus: a text set again as it was sends none.
TEST_F(SniTrayTest, SignalsOnlyTextsThatChanged) {
  // Trace of the expected signals: titles 09, 09 again and 10 send two; tooltip "Kelpa Timer"
  // equals the built one and sends none, the next sends one and its repeat none; title 11 sends
  // the last. Waiting for that last one also waits for all earlier ones, since they arrive in
  // order.
  std::vector<std::string> seen;
  host.record_signals(name, seen);
  for (const char* title : {"1:05:09", "1:05:09", "1:05:10"})
    ASSERT_TRUE(tray.set_title(std::string(title)));
  for (const char* tip :
       {"Kelpa Timer", "Kelpa Timer · Atlas · 1:05", "Kelpa Timer · Atlas · 1:05"})
    ASSERT_TRUE(tray.set_tooltip(tip));
  ASSERT_TRUE(tray.set_title(std::string("1:05:11")));
  ASSERT_TRUE(
      serve_until([&] { return !seen.empty() && seen.back() == "XAyatanaNewLabel 1:05:11"; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"XAyatanaNewLabel 1:05:09", "XAyatanaNewLabel 1:05:10",
                                            "NewToolTip", "XAyatanaNewLabel 1:05:11"}));
}

TEST_F(SniTrayTest, MenuLayoutHoldsTheItemsAndClicksReachTheHandler) {
  // GetLayout(0, -1, []) asks for the whole tree from the root with all properties. The reply is
  // "(u(ia{sv}av))": child 1 is the root, and its child 2 holds each entry boxed as a variant.
  // Absent properties fall back to type "standard", label "" and enabled true, which is how the
  // separator reads as ("separator", "", true).
  auto read_layout = [&] {
    std::vector<std::tuple<std::string, std::string, bool>> items;  // type, label, enabled
    Variant reply = host.call(name, kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return items;
    GVariant* layout = g_variant_get_child_value(reply.get(), 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* props = g_variant_get_child_value(child, 1);
      const gchar* type = "standard";
      const gchar* label = "";
      gboolean enabled = TRUE;
      g_variant_lookup(props, "type", "&s", &type);
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "enabled", "b", &enabled);
      items.emplace_back(type, label, enabled != FALSE);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    return items;
  };
  using Item = std::tuple<std::string, std::string, bool>;
  EXPECT_EQ(read_layout(), (std::vector<Item>{{"standard", "Open Kelpa", true},
                                              {"standard", "Open Kelpa Timer", true},
                                              {"separator", "", true},
                                              {"standard", "Sign out", false},
                                              {"standard", "Quit Kelpa Timer", true}}));

  // Entries are numbered from 1 in menu order; a disabled one ignores clicks.
  for (int entry : {1, 2, 3, 4, 5}) {
    // Each click carries int32 data 0 and timestamp 0; entry 3 is the separator and entry 4 is
    // disabled, so neither reaches on_menu.
    host.call(name, kMenuPath, "com.canonical.dbusmenu", "Event",
              g_variant_new("(isvu)", entry, "clicked", g_variant_new_int32(0), 0u));
  }
  EXPECT_EQ(recorded.menu, (std::vector<std::string>{"open_main", "open", "quit"}));

  // Enabling changes the layout's fourth entry, index 3, and a click on it now reaches the
  // handler. An unknown id returns false.
  ASSERT_TRUE(tray.set_item_enabled("sign_out", true));
  EXPECT_EQ(std::get<2>(read_layout()[3]), true);
  host.call(name, kMenuPath, "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", 4, "clicked", g_variant_new_int32(0), 0u));
  EXPECT_EQ(recorded.menu.back(), "sign_out");
  EXPECT_FALSE(tray.set_item_enabled("nothing", true));
}

TEST_F(SniTrayTest, ActivateIsALeftClickAtThePoint) {
  // No rectangle is known until the host reports a click point.
  EXPECT_FALSE(tray.icon_rect().has_value());
  struct Case {
    const char* method;
    MouseButton button;
  };
  const Case cases[] = {{"Activate", MouseButton::left},
                        {"ContextMenu", MouseButton::right},
                        {"SecondaryActivate", MouseButton::middle}};
  for (const Case& c : cases) {
    recorded.icon.clear();
    // The point (640, 12) becomes a zero-sized rect at that spot, both in the event and in what
    // icon_rect() keeps afterwards.
    host.call(name, kItemPath, "org.kde.StatusNotifierItem", c.method,
              g_variant_new("(ii)", 640, 12));
    ASSERT_EQ(recorded.icon.size(), 1u) << c.method;
    const TrayIconEvent& event = recorded.icon[0];
    EXPECT_EQ(event.kind, TrayIconEvent::Kind::click);
    EXPECT_EQ(event.button, c.button);
    EXPECT_EQ(event.state, ButtonState::up);
    const shell::ScreenRect expected{shell::PhysicalPosition{640, 12}, shell::PhysicalSize{0, 0}};
    EXPECT_EQ(event.icon_rect, expected);
    EXPECT_EQ(tray.icon_rect().value(), expected);
  }
}

// Runs without the fixture, so no watcher exists when the tray is built. stderr is captured from
// before build so the exact single message is checked, then a watcher started later must list this
// tray.
TEST(SniTrayWithoutWatcher, StartsSaysSoOnceAndRegistersWhenAWatcherAppears) {
  Recorded recorded;
  SniTray tray("Kelpa Timer");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(tray.build(timer_definition(recorded)));
  // Let the name watch report that nobody is there.
  kelpa::testing::settle_session_bus();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "Kelpa Timer couldn't show its tray icon yet: no StatusNotifierWatcher is on the "
            "session bus; it shows when one starts\n");

  fake_desktop::FakeWatcher watcher;
  ASSERT_TRUE(watcher.start());
  ASSERT_TRUE(serve_until([&] { return !watcher.items().empty(); }));
  EXPECT_EQ(watcher.items()[0].service, tray.bus_name());
}

// No host can have the item while no watcher is there: its changes send no signal, and the
// watcher that comes later finds the latest texts.
TEST(SniTrayWithoutWatcher, SignalsNothingUntilAWatcherAppearsThenShowsTheLatestTexts) {
  Recorded recorded;
  SniTray tray("Kelpa Timer");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(tray.build(timer_definition(recorded)));
  kelpa::testing::settle_session_bus();
  (void)::testing::internal::GetCapturedStderr();
  // The host is created after the tray, without any watcher running.
  Host host;
  std::vector<std::string> seen;
  host.record_signals(tray.bus_name(), seen);
  for (const char* title : {"1:05:09", "1:05:10"}) ASSERT_TRUE(tray.set_title(std::string(title)));
  ASSERT_TRUE(tray.set_tooltip("Kelpa Timer · Atlas · 1:05"));
  ASSERT_TRUE(tray.set_item_enabled("sign_out", true));
  // One round trip through the bus: a signal sent before it would be queued here by now.
  EXPECT_EQ(host.text(tray.bus_name(), "XAyatanaLabel"), "1:05:10");
  kelpa::testing::serve_pending();
  // Nothing was signalled while no watcher listed the item.
  EXPECT_EQ(seen, std::vector<std::string>{});

  fake_desktop::FakeWatcher watcher;
  ASSERT_TRUE(watcher.start());
  ASSERT_TRUE(serve_until([&] { return !watcher.items().empty(); }));
  ASSERT_TRUE(tray.set_title(std::string("1:05:11")));
  ASSERT_TRUE(serve_until([&] { return !seen.empty(); }));
  // Only the change made after registration is signalled; the earlier ones are not replayed, and
  // the latest label is readable directly.
  EXPECT_EQ(seen, std::vector<std::string>{"XAyatanaNewLabel 1:05:11"});
}

// An entry names the item only when the bus name or unique name is followed by nothing, "/" or
// "@": "-7-11" and ":1.420/..." extend the name instead, and the empty entry matches nothing.
TEST(SniRegistration, KnowsItsItemInEveryFormWatchersWrite) {
  const std::pair<const char*, bool> cases[] = {
      {"org.kde.StatusNotifierItem-7-1", true},
      {"org.kde.StatusNotifierItem-7-1/StatusNotifierItem", true},
      {":1.42@/StatusNotifierItem", true},
      {":1.42", true},
      {"org.kde.StatusNotifierItem-7-11", false},
      {":1.420/StatusNotifierItem", false},
      {"", false},
  };
  for (const auto& [entry, ours] : cases) {
    EXPECT_EQ(names_item(entry, "org.kde.StatusNotifierItem-7-1", ":1.42"), ours) << entry;
  }
  // Later each time, and not for ever.
  EXPECT_EQ(reregistration_delay(1), std::chrono::seconds(1));
  // Attempt 1 waits one second, attempt 2 longer, attempt 8 thirty seconds, and from attempt 9
  // there are no more tries.
  EXPECT_LT(reregistration_delay(1), reregistration_delay(2));
  EXPECT_EQ(reregistration_delay(8), std::chrono::seconds(30));
  EXPECT_EQ(reregistration_delay(9), std::nullopt);
}

TEST(SniTrayPixmap, RgbaBecomesBigEndianArgb) {
  // Opaque red ff 00 00 ff becomes ff ff 00 00, and half-transparent blue 00 00 ff 80 becomes 80
  // 00 00 ff. dbusmenu_label doubles each underscore so that, in dbusmenu labels, it shows as a
  // literal underscore rather than marking a mnemonic.
  EXPECT_EQ(argb32_pixmap(two_pixels()),
            (std::vector<std::uint8_t>{0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff}));
  EXPECT_EQ(dbusmenu_label("Open_Kelpa"), "Open__Kelpa");
}

}  // namespace
}  // namespace kelpa::platform::linux_desktop
