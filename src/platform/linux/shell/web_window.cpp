/*
 * Wraps one top-level GTK window around one WebKit web view and answers the shell's window calls
 * for it. build() makes the parts in a fixed order: bridge content first, then the view that takes
 * it, the window, its size and place, the signals, an optional menu, and the load. The static
 * handlers in Signals receive the window as their data; they keep its state (on screen, placed
 * position, last size, focus, committed URL, subscriptions, held events) and pass events to the
 * definition's on_event and hooks. Calls from other threads go through on_ui, which answers kGone
 * once on_destroy has cleared window_.
 */
#include "platform/linux/shell/web_window.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>

#include "platform/linux/global_shortcuts/keys_after_shortcut.hpp"
#include "platform/linux/gtk/display.hpp"
#include "platform/linux/gtk/monitor_work_area.hpp"
#include "platform/linux/gtk/wayland_decorations.hpp"
#include "platform/linux/shell/app_scheme.hpp"
#include "platform/linux/shell/bridge_scripts.hpp"
#include "platform/linux/shell/start_up_memory.hpp"
#include "platform/linux/shell/work_area_fit.hpp"
#include "platform/linux/webkitgtk/first_frame_keys.hpp"
#include "platform/linux/webkitgtk/key_passes.hpp"
#include "platform/linux/webkitgtk/partial_draws.hpp"
#include "platform/linux/webkitgtk/pointer_replay.hpp"
#include "platform/linux/webkitgtk/stale_tooltips.hpp"
#include "platform/linux/x11/user_moves.hpp"
#include "platform/linux/x11/window_place.hpp"
#include "platform/linux/x11/wlroots_focus.hpp"
#include "platform/linux/x11/x11_user_time.hpp"
#include "util/crypto.hpp"
#include "util/int32_clamp.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

// Presses of a key or button in any of the program's web views, so far; UI thread only. The
// number of the press a page's request came from tells one user gesture from the next.
std::uint64_t& input_presses() {
  // A function-local static, so every WebWindow counts into the one number, and it only grows.
  // on_create passes it on as a new window's gesture only when it is above zero, so zero never
  // stands for a press.
  static std::uint64_t presses = 0;
  return presses;
}

// on_ui gives this both when the body finds window_ cleared by on_destroy and when call_on_ui
// returns no result.
constexpr const char* kGone = "The window is gone.";

// Made once per window in the constructor and handed to the bridge scripts by set_up_bridge. A
// failed random draw gives the empty string.
std::string new_token() {
  auto bytes = util::random_bytes(32);
  // Without randomness no page can be told from another: the bridge then answers nothing.
  return bytes ? util::base64url_encode(*bytes) : std::string();
}

// Logical GTK pixels times the scale, rounded by util::round_to_int32: at scale 2, 100.5 becomes
// 201.
std::int32_t to_physical(double logical, double scale) {
  return util::round_to_int32(logical * scale);
}

// The unsigned counterpart, used for widths and heights.
std::uint32_t to_physical_size(double logical, double scale) {
  return util::round_to_uint32(logical * scale);
}

// GDK gives monitor geometry in logical pixels and an integer scale, so each field is multiplied:
// a 1920×1080 monitor at x 1920 with scale 2 gives {3840, 0, 3840, 2160}.
shell::PhysicalRect physical_rect(const GdkRectangle& r, int scale) {
  return {to_physical(r.x, scale), to_physical(r.y, scale), to_physical_size(r.width, scale),
          to_physical_size(r.height, scale)};
}

// "Ctrl+Shift+plus" → the key value and modifiers; none for a key X does not name.
std::optional<std::pair<guint, GdkModifierType>> menu_key(std::string_view text) {
  // The loop takes each part before a '+' as a modifier and stops when no '+' is left, or when the
  // '+' is the last character. The remaining text is then always the key name: "Ctrl+Shift+plus"
  // gives Control|Shift and the name "plus".
  guint modifiers = 0;
  for (;;) {
    auto plus = text.find('+');
    // A '+' in the last position is left in the key name rather than split off, so the loop ends
    // there.
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    std::string_view part = text.substr(0, plus);
    if (part == "Ctrl")
      modifiers |= GDK_CONTROL_MASK;
    else if (part == "Alt")
      modifiers |= GDK_MOD1_MASK;
    else if (part == "Shift")
      modifiers |= GDK_SHIFT_MASK;
    else
      return std::nullopt;
    text.remove_prefix(plus + 1);
  }
  guint keyval = gdk_keyval_from_name(std::string(text).c_str());
  // gdk_keyval_from_name gives GDK_KEY_VoidSymbol for a name it does not know; 0 is rejected as
  // well.
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return std::nullopt;
  // Lowered because on_key_press lowers the pressed key the same way. Shift therefore has to be
  // written as a modifier and is never read from the key's case.
  return std::pair{gdk_keyval_to_lower(keyval), static_cast<GdkModifierType>(modifiers)};
}

// The result has physical bounds, the work area from monitor_work_area, the model as its name
// (left empty when GDK has none), and the integer scale.
shell::MonitorInfo monitor_info(GdkMonitor* monitor) {
  shell::MonitorInfo info;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle bounds;
  gdk_monitor_get_geometry(monitor, &bounds);
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.bounds = physical_rect(bounds, scale);
  info.work_area = monitor_work_area(monitor);
  info.scale_factor = scale;
  return info;
}

}  // namespace

// Signal handlers, with the window as their data.
struct WebWindow::Signals {
  // TRUE stops GTK's default delete handling, so the window stays up only when on_event answers
  // prevent. With no handler, the window is destroyed and on_destroy follows.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->definition_.on_event) return FALSE;
    auto decision = self->definition_.on_event(*self, shell::window_event::CloseRequested{});
    return decision == shell::CloseDecision::prevent ? TRUE : FALSE;
  }

  // Runs however the window is destroyed: by close(), by the desktop, or by GTK. The destructor
  // disconnects first, so it does not run from there. The pending replay and the held keys are
  // dropped before window_ and view_ are cleared. Clearing them makes on_ui answer kGone and makes
  // deliver_event do nothing. After Destroyed is reported, on_gone_ lets the owner forget the
  // label.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->pointer_replay_.cancel();
    self->key_hold_.drop();
    self->moves_.unmapped();
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->report(shell::window_event::Destroyed{});
    if (self->on_gone_) self->on_gone_(self->definition_.label);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // The configure event's fields are logical pixels; everything reported is physical.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
    shell::PhysicalPosition position{to_physical(event->x, scale), to_physical(event->y, scale)};
    shell::PhysicalSize size{to_physical_size(event->width, scale),
                             to_physical_size(event->height, scale)};
    // Where the window is, only as the window manager says it.
    if (window_place::tells_place(self->window_, *event, self->on_screen_)) {
      // Remembered even before the map, so that on_map can report the first place and fit the
      // window once it is on screen.
      self->placed_at_ = position;
      // Before the window is on screen (on_map), the manager is still taking it in.
      if (self->on_screen_) {
        self->report_move(position);
        self->fit_once();
      }
    }
    // Compared in logical pixels, the same units apply_size stored. outer_size keeps answering the
    // requested size until a configure reports exactly that size.
    if (self->pending_size_ && *self->pending_size_ == std::pair{event->width, event->height}) {
      self->pending_size_.reset();
    }
    // Resized goes out only when the physical size changes; a move alone also arrives as a
    // configure and reports nothing here.
    if (size != self->last_size_) {
      self->last_size_ = size;
      self->report(shell::window_event::Resized{size});
    }
    // A replay is scheduled after each configure while the window is on screen, moves and resizes
    // alike.
    if (self->on_screen_) self->pointer_replay_.schedule(self->view_);
    return FALSE;
  }

  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->on_screen_ = true;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
    if (gdk == nullptr) return FALSE;
    // focus_when_mapped_ is set by present() for a window that was not yet mapped. The exchange
    // empties it, so one present focuses at most once.
    if (auto time = std::exchange(self->focus_when_mapped_, std::nullopt)) {
      gdk_window_focus(gdk, x11_user_time::user_time_now(gdk, *time));
      x11_user_time::ask_focus_again_until_given(self->window_);
    }
    // When window_place gives an unframed origin (logical), that origin, scaled, replaces
    // placed_at_. Otherwise placed_at_ stays whatever on_configure set, or empty.
    if (auto origin = window_place::unframed_origin(self->window_)) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
      self->placed_at_ = shell::PhysicalPosition{to_physical(origin->first, scale),
                                                 to_physical(origin->second, scale)};
    }
    // In a manager's frame the place is the one the manager said (on_configure), if it has yet.
    self->moves_.mapped(self->window_);
    // With no known place yet, Moved and the first fit wait for the manager's configure, which
    // on_configure handles now that on_screen_ is true.
    if (self->placed_at_) {
      self->report_move(*self->placed_at_);
      self->fit_once();
    }
    return FALSE;
  }

  // A window shown by a way other than show() and set_focus(), which send them first.
  static void on_show(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->send_held_events();
    // From here key_hold_ may hold first-pass keys, through on_key_to_view, until the page just
    // shown has rendered.
    self->key_hold_.start(self->view_);
  }

  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->on_screen_ = false;
    // Cleared so that, after the next map, outer_position reports an error until the manager
    // places the window again.
    self->placed_at_.reset();
    self->moves_.unmapped();
    return FALSE;
  }

  // The window's own menu keys come before the page sees the key.
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Windows without menu keys leave every key to the view.
    if (self->menu_keys_.empty()) return FALSE;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
    guint keyval = 0;
    GdkModifierType consumed{};
    // The layout's translation reports which modifiers produced the key. On a US layout, Shift+=
    // gives "plus" with Shift consumed, so a "Ctrl+plus" binding matches Ctrl+Shift+= with only
    // Control left.
    if (!gdk_keymap_translate_keyboard_state(
            keymap, event->hardware_keycode, static_cast<GdkModifierType>(event->state),
            static_cast<gint>(event->group), &keyval, nullptr, nullptr, &consumed)) {
      // If translation fails, GDK's own keyval is used, and nothing counts as consumed.
      keyval = event->keyval;
    }
    keyval = gdk_keyval_to_lower(keyval);
    // Lock keys such as NumLock fall outside the default accelerator mask and so never prevent a
    // match.
    auto modifiers = static_cast<GdkModifierType>(
        event->state & gtk_accelerator_get_default_mod_mask() & ~consumed);
    for (const auto& key : self->menu_keys_) {
      if (key.keyval == keyval && key.modifiers == modifiers) {
        // TRUE ends the key's handling here, so the page never receives a key that chose a menu
        // entry.
        self->choose(key.entry);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_menu_action(GSimpleAction* action, GVariant*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // build_menu pushed one action per menu entry in order, so an action's index is its entry's
    // index.
    for (std::size_t i = 0; i < self->menu_actions_.size(); ++i) {
      if (self->menu_actions_[i].get() == action) self->choose(i);
    }
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Without a menu of its own, the window shows the engine's context menu unchanged.
    if (self->menu_actions_.empty()) return FALSE;
    // The window's own menu has Back, Forward and Reload: the engine's page items would show
    // them twice (and Stop alone beside them).
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
      auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
      // The next link is read before the current item may be removed, since removal unlinks that
      // item from the list.
      item = item->next;
      switch (webkit_context_menu_item_get_stock_action(entry)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
          webkit_context_menu_remove(menu, entry);
          break;
        default:
          break;
      }
    }
    // A separator is added only when engine items remain above the window's own entries.
    if (webkit_context_menu_get_n_items(menu) > 0)
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (std::size_t i = 0; i < self->menu_actions_.size(); ++i) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                           G_ACTION(self->menu_actions_[i].get()),
                                           self->definition_.menu[i].label.c_str(), nullptr));
    }
    // FALSE lets WebKit show the edited menu.
    return FALSE;
  }

  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Connected for both focus-in and focus-out; event->in tells which. is_focused reads the
    // stored value.
    self->focused_ = event->in != 0;
    self->report(shell::window_event::Focused{self->focused_});
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Only the iconified bit is kept; is_minimized answers from it.
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  // A compositing manager that starts or ends while the window is up (the window keeps the
  // visual it was made with).
  static void on_composited(GdkScreen*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // window_ is null after on_destroy, but the screen outlives the window, so this handler can
    // still fire until the destructor disconnects it.
    if (self->window_ != nullptr) self->apply_screen_look();
  }

  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Reported as a double, though GTK's scale is always a whole number.
    if (self->window_ == nullptr) return;
    self->report(shell::window_event::ScaleFactorChanged{
        static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(self->window_)))});
  }

  // A load that was stopped (a newer one, a refused navigation, a download) is no failure.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    // Cancellations from the network layer and from GIO both count, as does any policy-domain
    // error, such as a refused navigation or a response turned into a download.
    bool stopped = error != nullptr &&
                   (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                    g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                    error->domain == WEBKIT_POLICY_ERROR);
    auto* self = static_cast<WebWindow*>(data);
    if (stopped || !self->definition_.on_event) return FALSE;
    // `prevent`: the handler shows a page of its own in place of the engine's error text.
    auto decision = self->definition_.on_event(
        *self, shell::window_event::LoadFailed{uri != nullptr ? uri : ""});
    // TRUE stops WebKit from loading its own error page.
    return decision == shell::CloseDecision::prevent ? TRUE : FALSE;
  }

  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri != nullptr ? uri : "";
    // The URL at the start is kept so that the commit can tell which request the load began with.
    if (event == WEBKIT_LOAD_STARTED) self->started_url_ = url;
    // A load that began at an http or https URL and then commits about:blank is reported as
    // LoadFailed for the starting URL; the handler's decision is ignored here.
    if (event == WEBKIT_LOAD_COMMITTED && url == "about:blank" && self->definition_.on_event &&
        (self->started_url_.starts_with("http://") || self->started_url_.starts_with("https://")))
      (void)self->definition_.on_event(*self, shell::window_event::LoadFailed{self->started_url_});
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document: its subscriptions start empty and admission looks at its URL.
      self->committed_url_ = url;
      // Subscriptions belong to the old document's scripts. Held events are dropped too, so the
      // new page never receives events meant for the old one.
      self->subscriptions_.clear();
      self->held_events_.clear();
    }
    // Called after every finished load; the helper decides what to do beyond the first.
    if (event == WEBKIT_LOAD_FINISHED) trim_heap_after_first_load();
    // The hook hears only the started and finished phases; commits and redirects do not reach it.
    if (!self->definition_.hooks.on_page_load) return;
    if (event == WEBKIT_LOAD_STARTED) {
      self->definition_.hooks.on_page_load({shell::PageLoadPhase::started, url});
    } else if (event == WEBKIT_LOAD_FINISHED) {
      self->definition_.hooks.on_page_load({shell::PageLoadPhase::finished, url});
    }
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // Without a navigation hook, WebKit's default decision stands. With one, the hook's answer
      // is used or ignored, and TRUE marks the decision as taken.
      if (!self->definition_.hooks.on_navigation) return FALSE;
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (self->definition_.hooks.on_navigation(uri != nullptr ? uri : "")) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Answered by the "create" signal, which only fires when this lets it through.
      return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Responses the engine can display pass through. Anything else becomes a download request
      // for the on_download hook, and is downloaded when no hook is set.
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = webkit_uri_request_get_uri(request);
      bool allowed = !self->definition_.hooks.on_download ||
                     self->definition_.hooks.on_download(
                         {shell::DownloadPhase::requested, uri ? uri : "", true});
      if (allowed) {
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_press(GtkWidget*, GdkEvent*, gpointer data) {
    // Counts mouse button presses into the gesture counter. Key presses are counted in
    // on_key_to_view.
    ++input_presses();
    static_cast<WebWindow*>(data)->moves_.pointer_came();
    return FALSE;
  }

  // The pointer is the view's again: no window manager holds it for a move.
  static gboolean on_pointer(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->moves_.pointer_came();
    return FALSE;
  }

  // Before the engine: tells the engine's second pass of a key from a first one, and holds first
  // ones until a page just shown has rendered.
  static gboolean on_key_to_view(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Only presses are counted, not releases.
    if (event->type == GDK_KEY_PRESS) ++input_presses();
    const bool second_pass = self->key_passes_.is_second_pass(*event);
    // A key that key_hold_ takes is swallowed (TRUE) and not recorded by key_passes_.
    if (self->key_hold_.take(*event, second_pass)) return TRUE;
    self->key_passes_.to_view(*event, second_pass);
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // nullptr refuses the new window; the engine then opens nothing.
    if (!self->definition_.hooks.on_new_window) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    shell::PopoutFeatures features;
    // The page's size and position come with the new view's "ready-to-show"
    // (on_ready_to_show), once the engine has given it the page's window features.
    features.opener = std::shared_ptr<void>(g_object_ref(view), GObjectUnref{});
    // Set only when WebKit calls the action a user gesture and at least one press has been
    // counted, so gesture is never zero.
    if (webkit_navigation_action_is_user_gesture(action) && input_presses() > 0)
      features.gesture = input_presses();
    auto answer = self->definition_.hooks.on_new_window(uri != nullptr ? uri : "", features);
    if (answer.denied()) return nullptr;
    auto built = std::dynamic_pointer_cast<WebWindow>(answer.window);
    // The hook must answer with a WebWindow that still has its view. That view is the one WebKit
    // adopts for the new page; anything else refuses the window.
    if (!built || built->view_ == nullptr) return nullptr;
    return GTK_WIDGET(built->view_);
  }

  // A window a page opened takes the size and the position the page asked for, each only when
  // asked for; the rest is the desktop's choice.
  static void on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (self->window_ == nullptr) return;
    GdkRectangle geometry{};
    // Only the geometry the page asked for through window.open features is read from the window
    // properties.
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    // A width or height of 0 means no size was asked for, so the size is left to the desktop.
    if (geometry.width > 0 && geometry.height > 0)
      self->apply_size(geometry.width, geometry.height);
    // The engine gives 0 for a coordinate the page left out, so the corner itself reads as none.
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(self->window_, geometry.x, geometry.y);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    std::string text;
    // A message that is not a string reaches the handler as empty text.
    if (jsc_value_is_string(value)) {
      GCharPtr s(jsc_value_to_string(value));
      text = s ? s.get() : "";
    }
    self->on_message_(*self, text, reply, jsc_value_get_context(value));
    // TRUE tells WebKit the message is taken and will be answered through `reply`, which
    // on_message_ receives.
    return TRUE;
  }
};

// The token is drawn once per window, so each view's bridge carries its own token. key_hold_
// receives a function that gives an owning pointer to this window, or an empty one when no
// shared_ptr owns it any longer.
WebWindow::WebWindow(runtime::UiThread& ui, shell::WindowDefinition definition,
                     BridgeMessageHandler on_message,
                     std::function<void(const std::string&)> on_gone)
    : ui_(ui),
      definition_(std::move(definition)),
      on_message_(std::move(on_message)),
      on_gone_(std::move(on_gone)),
      token_(new_token()),
      key_hold_([this] { return std::shared_ptr<void>(weak_from_this().lock()); }) {}

WebWindow::~WebWindow() {
  if (window_ != nullptr) {
    // Handlers whose data is this window are disconnected before destroy, so on_destroy does not
    // run on a half-destroyed object and reports neither Destroyed nor on_gone_ from here.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) {
      g_signal_handlers_disconnect_by_data(view_, this);
      // key_passes_ and stale_tooltips_ connected their handlers with their own addresses as data,
      // so those addresses are disconnected separately.
      g_signal_handlers_disconnect_by_data(view_, &key_passes_);
      g_signal_handlers_disconnect_by_data(view_, &stale_tooltips_);
    }
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  // The screen is shared and outlives the window, so its composited-changed handler must be
  // disconnected.
  if (screen_ != nullptr) g_signal_handlers_disconnect_by_data(screen_, this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  for (const auto& action : menu_actions_) g_signal_handlers_disconnect_by_data(action.get(), this);
}

void WebWindow::choose(std::size_t entry) {
  // Entries past the end of the menu, or any entry when no menu sink is set, choose nothing.
  if (menu_sink_ && entry < definition_.menu.size()) menu_sink_(definition_.menu[entry].id);
}

void WebWindow::build_menu() {
  for (std::size_t i = 0; i < definition_.menu.size(); ++i) {
    const auto& entry = definition_.menu[i];
    GObjectPtr<GSimpleAction> action(
        g_simple_action_new(("menu-" + std::to_string(i)).c_str(), nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(Signals::on_menu_action), this);
    menu_actions_.push_back(std::move(action));
    for (const auto& key : entry.keys) {
      // An entry may have several keys; any that menu_key cannot parse are skipped without error.
      if (auto parsed = menu_key(key)) menu_keys_.push_back({parsed->first, parsed->second, i});
    }
  }
}

void WebWindow::apply_screen_look() {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  // has_alpha_ is set only when the screen was composited at creation and offered an RGBA visual.
  // Without it, the window stays opaque even after a compositor starts.
  const bool clear = has_alpha_ && gdk_screen_is_composited(screen);
  // Clear only where a compositing manager blends the window; elsewhere its transparent pixels
  // would come out black, so the page is drawn opaque and whole, by its own opaque style.
  const GdkRGBA background = clear ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
  webkit_web_view_set_background_color(view_, &background);
  // The style sheet is added at most once while opaque and removed when clear, so repeated calls
  // never stack copies. An empty style_when_opaque adds none.
  if (clear && opaque_style_) {
    webkit_user_content_manager_remove_style_sheet(content_.get(), opaque_style_.get());
    opaque_style_.reset();
  } else if (!clear && !opaque_style_ && !definition_.style_when_opaque.empty()) {
    opaque_style_.reset(webkit_user_style_sheet_new(
        definition_.style_when_opaque.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(content_.get(), opaque_style_.get());
  }
}

void WebWindow::fit_once() {
  // The frame is known once the window is on screen and placed; the first time, it must fit.
  if (fitted_ || !definition_.decorations) return;
  fitted_ = true;
  fit_frame_to_work_area();
}

void WebWindow::fit_frame_to_work_area() {
  auto placed = work_area_fit::work_area_and_frame(window_);
  // Without a work area and frame from work_area_fit, the window keeps its size and place.
  if (!placed) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  auto fitted = work_area_fit::fit(placed->second, placed->first, {width, height}, least_size_);
  if (!fitted) return;
  // A new least size from the fit replaces least_size_ and the minimum hint, so later fits work
  // from the reduced minimum.
  if (fitted->least) {
    least_size_ = fitted->least;
    GdkGeometry hints{};
    hints.min_width = least_size_->first;
    hints.min_height = least_size_->second;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  apply_size(fitted->size.first, fitted->size.second);
  gtk_window_move(window_, fitted->x, fitted->y);
}

void WebWindow::apply_size(int width, int height) {
  // Recorded first, so outer_size and on_configure see the requested size before GTK confirms it.
  pending_size_ = std::pair{width, height};
  if (!definition_.resizable) {
    // A window the user may not resize: the request, the default size and the fixed hints all
    // change together, or GTK keeps the larger one.
    if (view_ != nullptr) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_set_default_size(window_, width, height);
    GdkGeometry hints{};
    // Equal min and max hints pin the size for windows the user may not resize, which
    // create_window left GTK-resizable.
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(
        window_, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window_, width, height);
}

shell::WindowResult<> WebWindow::build(WebKitWebContext* context, WebKitWebView* opener,
                                       WebKitWebView* process_peer,
                                       const std::vector<std::string>& bridge_pages) {
  // A bridge failure returns before any widget exists, so the caller gets the error with nothing
  // to destroy.
  if (auto bridge = set_up_bridge(bridge_pages); !bridge) return bridge;
  // A related view shares its web process (and its context).
  create_view(context, opener != nullptr ? opener : process_peer);
  create_window();
  size_and_place_window();
  add_view_to_window();
  connect_window_signals();
  connect_view_signals(opener != nullptr);
  if (!definition_.menu.empty()) add_menu();
  // A page-opened window loads nothing itself, because the engine loads the page into the returned
  // view.
  load_and_show(opener == nullptr);
  return {};
}

shell::WindowResult<> WebWindow::set_up_bridge(const std::vector<std::string>& bridge_pages) {
  // The content manager must exist before create_view, because the view receives it at
  // construction.
  content_.reset(webkit_user_content_manager_new());
  add_bridge_scripts(content_.get(), token_, bridge_pages);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_.get(), kBridgeHandler, kBridgeWorld)) {
    return std::unexpected("The web view's bridge could not be set up.");
  }
  // The detail "kelpa" limits the signal to messages sent to that handler name.
  g_signal_connect(content_.get(), "script-message-with-reply-received::kelpa",
                   G_CALLBACK(Signals::on_message), this);
  return {};
}

// A compiled-in page is one small panel: drawn on the CPU it needs no GL context in its web
// process, which halves that process's memory where GL is a software renderer.
bool WebWindow::drawn_on_cpu() const { return is_app_page(definition_.url); }

void WebWindow::create_view(WebKitWebContext* context, WebKitWebView* related) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Developer extras stay off, and pages cannot open windows without a user gesture.
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  if (drawn_on_cpu())
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (definition_.user_agent)
    webkit_settings_set_user_agent(settings.get(), definition_.user_agent->c_str());
  GtkWidget* view_widget = nullptr;
  // A related view has settings and user content of its own: its own bridge token.
  if (related != nullptr) {
    view_widget =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                settings.get(), "user-content-manager", content_.get(), nullptr));
  } else {
    view_widget =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                settings.get(), "user-content-manager", content_.get(), nullptr));
  }
  view_ = WEBKIT_WEB_VIEW(view_widget);
}

void WebWindow::create_window() {
  GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(window_widget);
  gtk_window_set_title(window_, definition_.title.c_str());
  gtk_window_set_decorated(window_, definition_.decorations);
  wayland_decorations::keep_undecorated(window_);
  gtk_window_set_keep_above(window_, definition_.always_on_top);
  if (definition_.visible_on_all_workspaces) gtk_window_stick(window_);
  // One flag sets both hints: a window left off the taskbar is also left out of the pager.
  gtk_window_set_skip_taskbar_hint(window_, definition_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, definition_.skip_taskbar);
  // A window of a size the program sets (the popover, the quick bar) stays resizable for GTK and
  // is held by min = max hints instead (apply_size): GTK sizes a non-resizable window to its
  // content's natural size, and a web view's never shrinks below the largest it has had.
  gtk_window_set_resizable(window_, definition_.resizable || definition_.inner_size.has_value());
  gtk_window_set_deletable(window_, definition_.closable);
  gtk_window_set_accept_focus(window_, definition_.focusable);
  gtk_window_set_focus_on_map(window_, definition_.focused);
  GdkScreen* screen = gtk_widget_get_screen(window_widget);
  // The RGBA visual can be chosen only now, before realisation. Without a compositor at creation,
  // the window stays opaque for good.
  if (definition_.transparent && gdk_screen_is_composited(screen)) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window_widget, visual);
      gtk_widget_set_app_paintable(window_widget, TRUE);
      has_alpha_ = true;
    }
  }
  // Transparent windows call apply_screen_look even when no alpha was set, so they start opaque
  // with the opaque style, and they follow compositor changes from then on.
  if (definition_.transparent) {
    apply_screen_look();
    screen_ = screen;
    g_signal_connect(screen, "composited-changed", G_CALLBACK(Signals::on_composited), this);
  }
}

void WebWindow::size_and_place_window() {
  // The first size, and the least, are held to the work area the window opens in: a window
  // larger than its screen can't be used (its frame is taken off once it is on screen).
  const GdkRectangle room = work_area_fit::opening_work_area(window_, definition_);
  if (definition_.inner_size) {
    // Each side is capped by the opening work area. On a 1920×1040 area, 1200×900 stays as it is,
    // while 2000×1200 becomes 1920×1040.
    int width = std::min(util::round_to_int32(definition_.inner_size->width), room.width);
    int height = std::min(util::round_to_int32(definition_.inner_size->height), room.height);
    gtk_window_set_default_size(window_, width, height);
    if (!definition_.resizable) apply_size(width, height);
    // apply_size set pending_size_, but an unmapped window will receive the default size as its
    // first configure, so nothing is left pending.
    pending_size_.reset();  // not mapped yet: GTK takes it as the first size
  }
  if (definition_.min_inner_size) {
    least_size_ = {std::min(util::round_to_int32(definition_.min_inner_size->width), room.width),
                   std::min(util::round_to_int32(definition_.min_inner_size->height), room.height)};
    GdkGeometry hints{};
    hints.min_width = least_size_->first;
    hints.min_height = least_size_->second;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // A given position is applied after centring and so overrides it.
  if (definition_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (definition_.position) {
    gtk_window_move(window_, util::round_to_int32(definition_.position->x),
                    util::round_to_int32(definition_.position->y));
  }
}

void WebWindow::add_view_to_window() {
  if (definition_.zoom) webkit_web_view_set_zoom_level(view_, *definition_.zoom);
  // Without drag_drop, the view is not a drop target at all.
  if (!definition_.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void WebWindow::connect_window_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::on_configure), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(Signals::on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(Signals::on_unmap), this);
  g_signal_connect(window_, "show", G_CALLBACK(Signals::on_show), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::on_state), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(Signals::on_scale), this);
}

void WebWindow::connect_view_signals(bool opened_by_page) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::on_load), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::on_load_failed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::on_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Signals::on_create), this);
  // ready-to-show matters only for views the engine created for a page.
  if (opened_by_page)
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(Signals::on_ready_to_show), this);
  // CPU-drawn views are left out of partial_draws::draw_whole.
  if (!drawn_on_cpu()) partial_draws::draw_whole(view_);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(Signals::on_press), this);
  for (const char* pointer : {"button-release-event", "motion-notify-event", "enter-notify-event"})
    g_signal_connect(view_, pointer, G_CALLBACK(Signals::on_pointer), this);
  // Connected on the view, so these run for keys that reach the view, after the window's menu
  // keys.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(Signals::on_key_to_view), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(Signals::on_key_to_view), this);
  key_passes_.connect(view_);
  stale_tooltips_.connect(view_);
}

void WebWindow::add_menu() {
  build_menu();
  // Connected on the window, so menu keys run before the window hands the key to the view.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(Signals::on_key_press), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::on_context_menu), this);
}

// A page's window gets its page from the engine ("create"), not from a load of ours.
void WebWindow::load_and_show(bool load_page) {
  // A hidden window is still realised, so it has a GdkWindow: present() and on_map use it before
  // any showing.
  gtk_widget_show(GTK_WIDGET(view_));
  if (load_page && !definition_.url.empty())
    webkit_web_view_load_uri(view_, definition_.url.c_str());
  if (definition_.visible)
    gtk_widget_show(GTK_WIDGET(window_));
  else
    gtk_widget_realize(GTK_WIDGET(window_));
}

template <class F>
auto WebWindow::on_ui(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  // Holds the window alive for the call; shared_from_this needs the window to be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  auto result = runtime::call_on_ui(ui_, [self, &fn]() -> R {
    // The body runs only while window_ is set. After on_destroy, every call answers kGone without
    // touching GTK.
    if (self->window_ == nullptr) return std::unexpected(std::string(kGone));
    return fn();
  });
  if (!result) return std::unexpected(std::string(kGone));
  return std::move(*result);
}

void WebWindow::report(const shell::WindowEvent& event) {
  if (definition_.on_event) definition_.on_event(*this, event);
}

void WebWindow::report_move(shell::PhysicalPosition position) {
  // Where the desktop places windows, a window is never told where it is (GTK reports 0, 0):
  // no move to remember.
  if (desktop_places_windows()) return;
  // A repeated position still goes to moves_, marked as not new; moves_ decides whether Moved is
  // reported.
  const bool new_place = position != last_position_;
  last_position_ = position;
  // Every told place goes to the owner, the same one too: it ends a move.
  if (!moves_.told(window_, new_place)) return;
  // The extra owner keeps this window alive until report returns, even if the handler drops its
  // last other reference.
  auto alive = weak_from_this().lock();  // a move's handler may close the window
  report(shell::window_event::Moved{position});
}

std::string WebWindow::label() const { return definition_.label; }

shell::WindowResult<> WebWindow::show() {
  return on_ui([this]() -> shell::WindowResult<> {
    // The page has what it missed while hidden before it is told that it is shown.
    send_held_events();
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  });
}

shell::WindowResult<> WebWindow::hide() {
  return on_ui([this]() -> shell::WindowResult<> {
    // Dropped so that a later map, whoever triggers it, does not take focus for an earlier
    // present().
    focus_when_mapped_.reset();
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  });
}

shell::WindowResult<> WebWindow::set_focus() {
  return on_ui([this]() -> shell::WindowResult<> {
    send_held_events();
    // The wlroots_focus helper receives the current focus and map state before GTK presents the
    // window.
    wlroots_focus::map_again_to_take_focus(window_, focused_, on_screen_);
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return {};
  });
}

shell::WindowResult<> WebWindow::present(const shell::UserActivation& activation) {
  return on_ui([this, &activation]() -> shell::WindowResult<> {
    send_held_events();
    // Realised at creation: the token goes with the next showing or focusing.
    if (!activation.token.empty()) gtk_window_set_startup_id(window_, activation.token.c_str());
    guint32 time = activation.time;
#ifdef GDK_WINDOWING_X11
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_));
    if (own != nullptr && GDK_IS_X11_WINDOW(own) && activation.token.empty()) {
      time = x11_user_time::user_time_now(own, time);
      // What the window manager weighs when the window maps: GTK gives a realised window only
      // the time of the last input it had itself, older than the focused window's.
      gdk_x11_window_set_user_time(own, time);
    }
#endif
    // An unmapped window keeps the time, and on_map asks for focus with it once the window is on
    // screen.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) focus_when_mapped_ = time;
    keys_after_shortcut::keyboard_hold().claim(window_);
    gtk_window_present_with_time(window_, time);
    return {};
  });
}

shell::WindowResult<> WebWindow::close() {
  return on_ui([this]() -> shell::WindowResult<> {
    // The handlers are still connected, so on_destroy runs and reports Destroyed.
    gtk_widget_destroy(GTK_WIDGET(window_));
    return {};
  });
}

shell::WindowResult<bool> WebWindow::is_visible() {
  return on_ui([this]() -> shell::WindowResult<bool> {
    return gtk_widget_get_visible(GTK_WIDGET(window_)) != 0;
  });
}

shell::WindowResult<bool> WebWindow::is_focused() {
  return on_ui([this]() -> shell::WindowResult<bool> {
    // Either the last focus event, or GTK's own toplevel focus, counts.
    return focused_ || gtk_window_has_toplevel_focus(window_) != 0;
  });
}

shell::WindowResult<bool> WebWindow::is_minimized() {
  return on_ui([this]() -> shell::WindowResult<bool> { return minimized_; });
}

shell::WindowResult<> WebWindow::unminimize() {
  return on_ui([this]() -> shell::WindowResult<> {
    gtk_window_deiconify(window_);
    return {};
  });
}

shell::WindowResult<shell::PhysicalPosition> WebWindow::outer_position() {
  return on_ui([this]() -> shell::WindowResult<shell::PhysicalPosition> {
    // Positions are refused on desktops that do not tell windows where they are, and for a mapped
    // window that is still unplaced.
    if (desktop_places_windows())
      return std::unexpected(std::string("The desktop doesn't tell windows where they are."));
    // A shown window that the manager has not placed yet is where its new frame happens to be.
    if (gtk_widget_get_mapped(GTK_WIDGET(window_)) && !placed_at_)
      return std::unexpected(std::string("The window manager hasn't placed the window yet."));
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return shell::PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
  });
}

shell::WindowResult<> WebWindow::set_position(shell::PhysicalPosition position) {
  return on_ui([this, position]() -> shell::WindowResult<> {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // Integer division by the whole-number scale: physical 301 at scale 2 moves to logical 150.
    gtk_window_move(window_, position.x / scale, position.y / scale);
    return {};
  });
}

shell::WindowResult<> WebWindow::set_position(shell::LogicalPosition position) {
  return on_ui([this, position]() -> shell::WindowResult<> {
    // A logical position goes to GTK unscaled, rounded to whole pixels.
    gtk_window_move(window_, util::round_to_int32(position.x), util::round_to_int32(position.y));
    return {};
  });
}

shell::WindowResult<shell::PhysicalSize> WebWindow::inner_size() {
  return on_ui([this]() -> shell::WindowResult<shell::PhysicalSize> {
    int w = 0;
    int h = 0;
    gtk_window_get_size(window_, &w, &h);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // Inner size is GTK's window size scaled to physical, with no frame.
    return shell::PhysicalSize{to_physical_size(w, scale), to_physical_size(h, scale)};
  });
}

shell::WindowResult<shell::PhysicalSize> WebWindow::outer_size() {
  return on_ui([this]() -> shell::WindowResult<shell::PhysicalSize> {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    int w = 0;
    int h = 0;
    gtk_window_get_size(window_, &w, &h);
    int border_w = 0;
    int border_h = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk != nullptr) {
      // The frame against the window's own present size: a hidden window keeps its old size
      // until it is shown, and the difference from the size asked for is no frame.
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      // Frame minus the window's current size, never negative. 800×600 inside an 802×630 frame
      // gives borders of 2 and 30.
      border_w = std::max(0, frame.width - gdk_window_get_width(gdk));
      border_h = std::max(0, frame.height - gdk_window_get_height(gdk));
    }
    // A size asked for and not yet applied is the size the next placement must work with.
    if (pending_size_) std::tie(w, h) = *pending_size_;
    // With the example's borders, 800×600 at scale 2 reports 1604×1260.
    return shell::PhysicalSize{to_physical_size(w + border_w, scale),
                               to_physical_size(h + border_h, scale)};
  });
}

shell::WindowResult<> WebWindow::set_size(shell::LogicalSize size) {
  return on_ui([this, size]() -> shell::WindowResult<> {
    int w = util::round_to_int32(size.width);
    int h = util::round_to_int32(size.height);
    // Sizes that round to zero or below are refused before GTK sees them.
    if (w <= 0 || h <= 0) return std::unexpected(std::string("The window size must be positive."));
    apply_size(w, h);
    return {};
  });
}

shell::WindowResult<> WebWindow::set_size(shell::PhysicalSize size) {
  // Two UI calls: one to read the scale, one to resize. Each answers kGone separately if the
  // window has gone.
  auto scale = scale_factor();
  if (!scale) return std::unexpected(scale.error());
  // Physical to logical: 1600×1200 at scale 2 requests 800×600.
  return set_size(shell::LogicalSize{size.width / *scale, size.height / *scale});
}

shell::WindowResult<double> WebWindow::scale_factor() {
  return on_ui([this]() -> shell::WindowResult<double> {
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  });
}

shell::WindowResult<> WebWindow::set_always_on_top(bool on) {
  return on_ui([this, on]() -> shell::WindowResult<> {
    gtk_window_set_keep_above(window_, on);
    return {};
  });
}

shell::WindowResult<> WebWindow::set_visible_on_all_workspaces(bool on) {
  return on_ui([this, on]() -> shell::WindowResult<> {
    if (on)
      gtk_window_stick(window_);
    else
      gtk_window_unstick(window_);
    return {};
  });
}

shell::WindowResult<std::optional<shell::MonitorInfo>> WebWindow::current_monitor() {
  return on_ui([this]() -> shell::WindowResult<std::optional<shell::MonitorInfo>> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* monitor =
        gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (monitor == nullptr) return std::optional<shell::MonitorInfo>{};
    return std::optional<shell::MonitorInfo>{monitor_info(monitor)};
  });
}

shell::WindowResult<std::optional<shell::MonitorInfo>> WebWindow::primary_monitor() {
  return on_ui([this]() -> shell::WindowResult<std::optional<shell::MonitorInfo>> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // When the display names no primary monitor, monitor 0 stands in, if there is any monitor at
    // all.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) return std::optional<shell::MonitorInfo>{};
    return std::optional<shell::MonitorInfo>{monitor_info(monitor)};
  });
}

shell::WindowResult<std::optional<shell::MonitorInfo>> WebWindow::monitor_from_point(double x,
                                                                                     double y) {
  return on_ui([this, x, y]() -> shell::WindowResult<std::optional<shell::MonitorInfo>> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    // x and y are compared with physical bounds, half-open: a point at b.x + b.width belongs to
    // the next monitor.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      auto info = monitor_info(gdk_display_get_monitor(display, i));
      const auto& b = info.bounds;
      if (x >= b.x && y >= b.y && x < static_cast<double>(b.x) + b.width &&
          y < static_cast<double>(b.y) + b.height) {
        return std::optional<shell::MonitorInfo>{info};
      }
    }
    return std::optional<shell::MonitorInfo>{};
  });
}

shell::WindowResult<std::optional<shell::MonitorInfo>> WebWindow::pointer_monitor() {
  return on_ui([this]() -> shell::WindowResult<std::optional<shell::MonitorInfo>> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::optional<shell::MonitorInfo>{};
    int x = 0;
    int y = 0;
    // The pointer position is read in the root window's coordinates and passed straight to the
    // monitor lookup.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (monitor == nullptr) return std::optional<shell::MonitorInfo>{};
    return std::optional<shell::MonitorInfo>{monitor_info(monitor)};
  });
}

shell::WindowResult<std::vector<shell::MonitorInfo>> WebWindow::available_monitors() {
  return on_ui([this]() -> shell::WindowResult<std::vector<shell::MonitorInfo>> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    std::vector<shell::MonitorInfo> all;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      all.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    }
    return all;
  });
}

shell::WindowResult<std::string> WebWindow::url() {
  // Empty until the first commit; it changes only when on_load sees a commit.
  return on_ui([this]() -> shell::WindowResult<std::string> { return committed_url_; });
}

shell::WindowResult<> WebWindow::navigate(const std::string& url) {
  return on_ui([this, &url]() -> shell::WindowResult<> {
    webkit_web_view_load_uri(view_, url.c_str());
    return {};
  });
}

shell::WindowResult<> WebWindow::reload() {
  return on_ui([this]() -> shell::WindowResult<> {
    webkit_web_view_reload(view_);
    return {};
  });
}

shell::WindowResult<> WebWindow::eval_script(const std::string& script) {
  return on_ui([this, &script]() -> shell::WindowResult<> {
    // Runs in the page's main world, with no completion callback, so the script's result and
    // errors are not returned.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

shell::WindowResult<> WebWindow::set_zoom(double factor) {
  return on_ui([this, factor]() -> shell::WindowResult<> {
    // NaN, infinities, zero and negatives are refused before WebKit sees them.
    if (!std::isfinite(factor) || factor <= 0)
      return std::unexpected(std::string("The zoom must be positive."));
    webkit_web_view_set_zoom_level(view_, factor);
    return {};
  });
}

void WebWindow::set_event_handler(shell::WindowEventHandler handler) {
  auto self = shared_from_this();
  // Set on the UI thread so that it never races the signal handlers that read on_event.
  runtime::call_on_ui(ui_, [self, &handler] { self->definition_.on_event = std::move(handler); });
}

void WebWindow::subscribe(const std::string& event, std::int64_t handler) {
  // Keyed by handler id: a repeated id replaces its event, and several ids may name the same
  // event.
  subscriptions_[handler] = event;
}

void WebWindow::unsubscribe(std::int64_t handler) { subscriptions_.erase(handler); }

bool WebWindow::subscribed(const std::string& event) const {
  for (const auto& [id, name] : subscriptions_) {
    if (name == event) return true;
  }
  return false;
}

void WebWindow::deliver_event(const std::string& event, const std::string& event_message) {
  if (view_ == nullptr) return;
  // While hidden, only the newest message per event name is kept.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
    held_events_[event] = event_message;
    return;
  }
  // A visible window sends the message at once, with no subscription check here.
  send_event(event_message);
}

void WebWindow::send_held_events() {
  // Emptied before sending, so a message that arrives during sending is held for the next time and
  // not lost.
  auto held = std::exchange(held_events_, {});
  for (const auto& [event, message] : held) {
    // A held event goes out only if some subscription still names it, since a page may unsubscribe
    // while hidden.
    if (subscribed(event)) send_event(message);
  }
}

void WebWindow::send_event(const std::string& event_message) {
  std::string script = deliver_event_script(event_message);
  // Evaluated in the bridge world, where the bridge scripts run, not in the page's main world.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::begin_move_drag() {
  if (window_ == nullptr) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // moves_ is told before the drag begins, because the window manager then holds the pointer until
  // the move ends.
  moves_.drag_begun();
  // Button 1 and the pointer's root position start the manager's move from where the pointer is
  // now.
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace kelpa::platform::linux_desktop
