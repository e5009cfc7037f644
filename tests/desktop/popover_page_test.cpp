// The built popover page in a real WebKitGTK window under Xvfb: what a redraw keeps (the
// scroll position and first visible row, focus, the element under the pointer), drag marks,
// the long status chip, odd plan entries and stale searches. Pictures go to KELPA_SCREENSHOTS
// (else the build's screenshots folder).

#include "desktop/popover_page.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelpa::desktop_tests {
namespace {

using nlohmann::json;

// Saves the view's current drawing as "webkit-<name>.png" in the folder from KELPA_SCREENSHOTS, or
// KELPA_SCREENSHOTS_DIR when that variable is unset. create_directories makes any missing parent
// folders and does nothing when the folder already exists. A failed save is only an EXPECT, so the
// test still runs its later checks.
void keep_picture(PopoverPage& page, const std::string& name) {
  const char* folder = std::getenv("KELPA_SCREENSHOTS");
  if (folder == nullptr) folder = KELPA_SCREENSHOTS_DIR;
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(page.save_png(std::string(folder) + "/webkit-" + name + ".png"));
}

// 80 tickets of earlier this week under a running timer.
const char* kLongList =
    "snapshot({ view: view({ running: runningTicket(), weekTickets: Array.from({ length: 80 }, (_, "
    "i) => "
    "ticket({ id: `w${i}`, key: `VRX-${1000 + i}`, name: `Ticket number ${i}`, lastDay: "
    "'2026-03-02', "
    "totalMs: 60000 * (i + 1) })) }) })";

// The same view with the running clock moved on.
std::string moved_on(const std::string& setup, int ms) {
  // Swaps the first "running: runningTicket()" (24 characters) for a ticket with its own clock.
  // For example, moved_on(setup, 1005000) gives "running: runningTicket({ clock: clock(1005000, 1)
  // })". If the setup lacks that text, find returns npos and replace throws std::out_of_range.
  std::string s = setup;
  s.replace(s.find("running: runningTicket()"), 24,
            "running: runningTicket({ clock: clock(" + std::to_string(ms) + ", 1) })");
  return s;
}

// A key pressed and released on the web view, as GTK delivers a keyboard's keys to it.
void press_key(PopoverPage& page, guint keyval, guint state = 0) {
  // Builds real GdkEventKey structs and hands them straight to the widget, so WebKit handles them
  // as it would keys from the keyboard.
  GtkWidget* widget = GTK_WIDGET(page.view());
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // The keymap lookup supplies a hardware keycode and group for the keyval. If the keyval has no
  // entry, n stays 0 and both fields keep the zeroes from gdk_event_new.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops the event's reference to its window, so a reference is taken here to
    // balance it.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    if (n > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    // Gives the event the seat's keyboard as its device, as on a key from a real keyboard.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
  // keys is freed only after both events, because the press and the release both read keys[0].
  g_free(keys);
  // Keys reach the web process in order; an evaluation after them sees what they did.
  page.eval("0");
}

// Gives the web view the keyboard focus, as a click into the window would.
void focus_view(PopoverPage& page) {
  // grab_focus alone only moves GTK's focus inside the window. The explicit focus-in event is what
  // tells the view it has gained focus, as a click into a focused window would. Without it, the
  // key events in press_key may not reach the page.
  GtkWidget* widget = GTK_WIDGET(page.view());
  gtk_widget_grab_focus(widget);
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  // The reference is balanced by gdk_event_free, which unrefs the event's window.
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

// GTK is set up once for the whole suite, with no command-line arguments. Each test then builds
// its own PopoverPage on the default main context.
class PopoverPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

  // The bridge collects page errors in window.__fake.errors. If eval fails it returns null, and
  // null does not equal the empty array, so that case also fails.
  static void expect_no_page_errors(PopoverPage& page) {
    EXPECT_EQ(page.eval("window.__fake.errors"), json::array());
  }
};

// Eighty rows make the list taller than 3000 pixels, so a scroll to 1500 lands well inside it.
TEST_F(PopoverPageTest, ARedrawKeepsTheScrolledListItsFirstVisibleRowAndItsElement) {
  PopoverPage page(kLongList);
  ASSERT_TRUE(
      page.wait_for("document.querySelector('.row[data-key=\"ticket:w0\"]') && "
                    "document.querySelector('.list').scrollHeight > 3000"));
  // The __kept property is set on the list element itself. It survives only if the redraw keeps
  // that same DOM node instead of building a new one.
  page.eval(
      "(() => { const l = document.querySelector('.list'); l.__kept = true; l.scrollTop = 1500; "
      "})()");
  // The engine sends the scroll event with a coming frame; the list then draws the rows there.
  ASSERT_TRUE(page.wait_for(
      "(() => { const l = document.querySelector('.list').getBoundingClientRect(); return "
      "[...document.querySelectorAll('.list .row')].some((r) => r.getBoundingClientRect().top > "
      "l.top && r.getBoundingClientRect().bottom < l.bottom); })()"));
  // Finds the first row whose bottom lies more than 1 pixel below the list's top, which is the
  // first row still visible. It records that row's key and its rounded offset, so the comparison
  // is in whole pixels.
  const std::string where =
      "(() => { const l = document.querySelector('.list'); const top = "
      "l.getBoundingClientRect().top;"
      " const row = [...l.querySelectorAll('.row')].find((r) => r.getBoundingClientRect().bottom > "
      "top + 1);"
      " return { scrollTop: l.scrollTop, key: row.dataset.key, offset: "
      "Math.round(row.getBoundingClientRect().top - top),"
      " kept: !!l.__kept }; })()";
  json before = page.eval(where);
  // Guards against the scroll not having taken effect; in that case the comparison below would
  // prove nothing.
  ASSERT_GT(before["scrollTop"].get<double>(), 1000);
  // The event redraws before emit returns.
  page.eval("window.__fake.emit(" + moved_on(kLongList, 1005000) + ")");
  serve_ms(200);
  // The whole object must match: scrollTop, first row key, its offset, and that the list node was
  // kept.
  EXPECT_EQ(page.eval(where), before);
  serve_ms(500);  // rows that came into view are painted by the next frames
  keep_picture(page, "scrolled-list");
  expect_no_page_errors(page);
}

// The ArrowDown keydown moves focus from the search box into the list. The assertion below on the
// focused row's key checks that it really left the search box.
TEST_F(PopoverPageTest, FocusAndTheElementUnderThePointerSurviveAStateEvent) {
  const std::string setup = "snapshot({ view: view({ running: runningTicket() }) })";
  PopoverPage page(setup);
  ASSERT_TRUE(page.wait_for("document.querySelector('.row .go')"));
  page.eval(
      "(() => { const box = document.querySelector('input.search'); box.focus();"
      " document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, "
      "cancelable: true }));"
      " document.activeElement.__kept = true;"
      " const open = document.querySelector('.row .open'); open.__kept = "
      "true;"
      " const r = open.getBoundingClientRect(); window.__point = [r.x + r.width / 2, r.y + "
      "r.height / 2]; })()");
  // Reads the key of the row that holds focus, or undefined when focus is outside any row. eval
  // turns undefined into null, so ASSERT_TRUE fails in that case.
  const std::string focused = "document.activeElement.closest('.row')?.dataset.key";
  json row = page.eval(focused);
  ASSERT_TRUE(row.is_string());
  page.eval("window.__fake.emit(" + moved_on(setup, 1009000) + ")");
  serve_ms(200);
  // Expando properties such as __kept live only on the exact node. They still being there shows
  // that the focused element and the .open button under the saved point were reused, not replaced.
  EXPECT_EQ(page.eval("!!document.activeElement.__kept"), json(true));
  EXPECT_EQ(page.eval(focused), row);
  EXPECT_EQ(page.eval("!!document.elementFromPoint(...window.__point).closest('.open').__kept"),
            json(true));
  expect_no_page_errors(page);
}

// press() hits each element at most 3 pixels in from its left edge. It returns the running total
// of start_dragging calls, so the expected numbers are cumulative.
TEST_F(PopoverPageTest, OnlyMarkedElementsStartAWindowDrag) {
  PopoverPage page("snapshot({ view: view({ running: runningTicket() }) })");
  ASSERT_TRUE(page.wait_for("document.querySelector('.search-box')"));
  // A press at the middle of an element, as the engine delivers it to whatever is there.
  page.eval(
      "window.press = (selector) => { const r = "
      "document.querySelector(selector).getBoundingClientRect();"
      " const x = r.x + Math.min(r.width / 2, 3), y = r.y + r.height / 2;"
      " document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, "
      "cancelable: true,"
      " button: 0, detail: 1, clientX: x, clientY: y })); return window.__fake.calls.filter(([c]) "
      "=>"
      " c === 'plugin:window|start_dragging').length; }");
  struct Case {
    const char* what;
    const char* selector;
    int drags;
  };
  // Traced: the search box, the magnifier and More add nothing, so the total stays 0. The grip
  // raises it to 1 and the face to 2. Inside the open menu it stays at 2, so neither the name nor
  // the divider starts a drag.
  const Case cases[] = {
      {"the search box's edge", ".search-box", 0}, {"the magnifier", ".search-box > .icon", 0},
      {"the More button", ".top .more", 0},        {"the grip", ".grip", 1},
      {"the face", ".current .face", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page.eval(std::string("press('") + c.selector + "')"), json(c.drags));
  }
  page.eval("document.querySelector('.top .more').click()");
  ASSERT_TRUE(page.wait_for("document.querySelector('.menu-who')"));
  EXPECT_EQ(page.eval("press('.menu-who')"), json(2));
  EXPECT_EQ(page.eval("press('.menu hr')"), json(2));
}

// The status name is built to be much longer than the line, so it overflows.
TEST_F(PopoverPageTest, ALongStatusNameIsCutAndItsChipKeepsToHalfTheLine) {
  PopoverPage page(
      "snapshot({ view: view({ running: runningTicket({ ticket: { ...runningTicket().ticket, "
      "status: "
      "{ name: 'waiting for the customer to confirm the new delivery date', color: '#5b6cff', "
      "role: 'active' } "
      "} }) }) })");
  ASSERT_TRUE(page.wait_for("document.querySelector('.status-anchor')"));
  // Takes the second .current-line and measures the status chip in it. It records the chip's right
  // edge, the left edges of the chip's next sibling and of the Pause button, and whether the name
  // text is wider than its box.
  json boxes = page.eval(
      "(() => { const line = document.querySelectorAll('.current-line')[1]; const chip = "
      "line.querySelector('.status-anchor');"
      " const name = chip.querySelector('.status > span'); const r = (e) => "
      "e.getBoundingClientRect();"
      " return { line: r(line).width, chip: r(chip).width, right: r(chip).right, next: "
      "r(chip.nextElementSibling).left,"
      " pause: r(line.querySelector('[aria-label=\"Pause\"]')).left, cut: name.scrollWidth > "
      "name.clientWidth }; })()");
  // The 0.5 pixel slack allows for fractional layout widths when the line's width is halved.
  EXPECT_LE(boxes["chip"].get<double>(), boxes["line"].get<double>() / 2 + 0.5);
  EXPECT_GE(boxes["next"].get<double>(), boxes["right"].get<double>());
  EXPECT_GT(boxes["pause"].get<double>(), boxes["right"].get<double>());
  // scrollWidth exceeding clientWidth means the name's text is wider than its box, so the text is
  // cut.
  EXPECT_EQ(boxes["cut"], json(true));
  keep_picture(page, "status-long");
  expect_no_page_errors(page);
}

TEST_F(PopoverPageTest, NullPlanAndMeetingEntriesAreSkippedAndTheClockRuns) {
  PopoverPage page(
      "(() => { const v = view({ running: runningTicket() }); return snapshot({ view: "
      "{ ...v, plan: [null, ...v.plan], meetings: [null, ...v.meetings] } }); })()");
  ASSERT_TRUE(page.wait_for("document.querySelector('.row[data-key=\"todo:d1\"]')"));
  // The tick goes on: the clock leaves its first second.
  ASSERT_TRUE(page.wait_for("document.querySelector('.current-clock').textContent !== '0:16:40'"));
  expect_no_page_errors(page);
}

// Keeps the page's timers, animation frames and their callbacks in window.__live, from before
// the page's own scripts run.
const char* kLiveTimers = R"JS(
  const live = { intervals: new Set(), timeouts: new Set(), frames: new Set(), calls: 0 };
  window.__live = live;
  const wrap = (set, clear, kept, once) => {
    const original = window[set], cancel = window[clear];
    window[set] = (fn, ...rest) => {
      let id;
      id = original((...args) => {
        live.calls++;
        if (once) kept.delete(id);
        return typeof fn === 'function' ? fn(...args) : undefined;
      }, ...rest);
      kept.add(id);
      return id;
    };
    window[clear] = (id) => { kept.delete(id); return cancel(id); };
  };
  wrap('setInterval', 'clearInterval', live.intervals, false);
  wrap('setTimeout', 'clearTimeout', live.timeouts, true);
  wrap('requestAnimationFrame', 'cancelAnimationFrame', live.frames, true);
)JS";

// The engine tells the page when its window is hidden: the page then keeps nothing that could
// wake its process (no timer, no animation frame, no running animation), so it stays quiet
// however long it is hidden; shown again, its clock runs on.
TEST_F(PopoverPageTest, AHiddenPageKeepsNothingThatWakesItAndRunsAgainWhenShown) {
  // kLiveTimers is placed inside the setup function. It therefore runs in the document-start user
  // script, before any page script can save the real timer functions.
  PopoverPage page(std::string("(() => {") + kLiveTimers +
                   "return snapshot({ view: view({ running: runningTicket() }) }); })()");
  ASSERT_TRUE(page.wait_for("document.querySelector('.current-clock')"));
  // Exactly one interval while shown: the clock's tick.
  ASSERT_TRUE(page.wait_for("window.__live.intervals.size === 1")) << "a shown page ticks";
  const std::string quiet =
      "document.visibilityState === 'hidden' && window.__live.intervals.size === 0"
      " && window.__live.timeouts.size === 0 && window.__live.frames.size === 0"
      " && document.getAnimations().every((a) => a.playState !== 'running')";
  // On a hidden page, every wrapped set must be empty and no animation may be running. If the wait
  // fails, the message prints the visibility state and the three set sizes.
  page.set_shown(false);
  ASSERT_TRUE(page.wait_for(quiet))
      << page.eval(
                 "[document.visibilityState, window.__live.intervals.size, "
                 "window.__live.timeouts.size, window.__live.frames.size]")
             .dump();
  // Records how many wrapped callbacks have run so far, so a later comparison can show that none
  // ran after the hidden state event.
  const json calls = page.eval("window.__live.calls");
  // A state event while hidden is taken in without starting anything.
  page.eval("window.__fake.emit(window.__fake.snapshot)");
  EXPECT_TRUE(page.wait_for(quiet));
  EXPECT_EQ(page.eval("window.__live.calls"), calls);

  // The json-to-string conversion throws if the clock text is not a string.
  const std::string before = page.eval("document.querySelector('.current-clock').textContent");
  page.set_shown(true);
  ASSERT_TRUE(page.wait_for(
      "document.visibilityState === 'visible' && window.__live.intervals.size === 1"));
  // json(before).dump() writes the old clock text as a quoted JavaScript string literal.
  EXPECT_TRUE(page.wait_for("document.querySelector('.current-clock').textContent !== " +
                            json(before).dump()));
  expect_no_page_errors(page);
}

// The type helper sets the box's value and fires a bubbling input event, the way typing would.
TEST_F(PopoverPageTest, AClearedSearchIsNotSentAndOneInFlightStillSaysItsFailure) {
  PopoverPage page("snapshot({ view: view() })");
  ASSERT_TRUE(page.wait_for("document.querySelector('input.search')"));
  const std::string type =
      "(text) => { const box = document.querySelector('input.search'); box.focus(); box.value = "
      "text;"
      " box.dispatchEvent(new Event('input', { bubbles: true })); }";
  const std::string searches =
      "window.__fake.calls.filter(([c]) => c === 'search').map(([, a]) => a.query)";
  page.eval("(" + type + ")('export')");
  page.eval(
      "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, "
      "cancelable: true }))");
  // Escape right after typing must cancel the search. The 800 ms gives any delayed send time to
  // show up before the test checks that nothing was sent.
  serve_ms(800);
  EXPECT_EQ(page.eval(searches), json::array());

  // With a deferred answer, the bridge leaves the search call open until settle is called below.
  // That keeps the search in flight while the box is cleared.
  page.eval("window.__fake.answers.search = { deferred: true }");
  page.eval("(" + type + ")('ledger')");
  ASSERT_TRUE(page.wait_for(searches + ".length === 1"));
  page.eval("document.querySelector('.search-box .clear').click()");
  page.eval("window.__fake.settle('search', { error: 'slow_down' })");
  serve_ms(200);
  // The failure of the search that was already sent must still be reported, even though its text
  // is gone. The box must stay empty.
  EXPECT_EQ(page.eval("document.querySelector('.toast.error')?.textContent"),
            json("That's a lot at once. Wait a minute, then try again."));
  EXPECT_EQ(page.eval("document.querySelector('input.search').value"), json(""));
  expect_no_page_errors(page);
}

// Where focus is: the list entry it is in and the control's name.
const char* kFocused =
    "(() => { const el = document.activeElement; return { entry: "
    "el?.closest('[data-entry]')?.dataset.entry ?? null, name: el?.getAttribute('aria-label') ?? "
    "el?.textContent.trim() ?? null }; })()";

// Each case gets a fresh page so focus and state from an earlier case cannot leak in.
TEST_F(PopoverPageTest, FocusIsPutBackOnTheSameItemOrItsNeighbourAfterARedraw) {
  struct Case {
    const char* what;
    const char* control;
    const char* next;  // the view of the next state event, from the fixtures' view()
    const char* entry;
    const char* name;
  };
  // In the first two cases focus stays on the same control after reordering or regrouping. In the
  // third, its row is gone, so focus must land on the neighbouring to-do's control.
  const Case cases[] = {
      {"rows reordered", "Start a timer on Fix the export",
       "(() => { const v = view(); return { ...v, plan: [...v.plan].reverse() }; })()",
       "row:ticket:t1", "Start a timer on Fix the export"},
      {"a row moved to another group", "Start a timer on Draft the report",
       "(() => { const v = view(); return { ...v, weekTickets: [v.weekTickets[0], "
       "{ ...v.weekTickets[1], lastDay: '2026-03-04' }] }; })()",
       "row:ticket:t2", "Start a timer on Draft the report"},
      {"the row removed", "Start a timer on Fix the export",
       "(() => { const v = view(); return { ...v, plan: v.plan.filter((p) => p.id !== 't1'), "
       "weekTickets: [v.weekTickets[1]] }; })()",
       "row:todo:d1", "Time Order paper: say where its time goes first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PopoverPage page("snapshot({ view: view() })");
    ASSERT_TRUE(page.wait_for("document.querySelector('.row .go')"));
    // Picks the control by its aria-label; a control without that label makes querySelector return
    // null, and focus() then throws inside the page.
    page.eval(std::string("document.querySelector('[aria-label=\"") + c.control + "\"]').focus()");
    page.eval(std::string("window.__fake.emit(snapshot({ view: ") + c.next + " }))");
    EXPECT_EQ(page.eval(kFocused), (json{{"entry", c.entry}, {"name", c.name}}));
    expect_no_page_errors(page);
  }
}

// focus_view comes first, so the synthetic GTK key events are delivered to the page.
TEST_F(PopoverPageTest, KeysOpenAToDosPickerAndWalkTheMoreMenu) {
  PopoverPage page("snapshot({ view: view() })");
  ASSERT_TRUE(page.wait_for("document.querySelector('.row .go')"));
  focus_view(page);
  page.eval(
      "document.querySelector('[aria-label=\"Time Order paper: say where its time goes "
      "first\"]').focus()");
  // Return on the to-do's time button opens the picker, while focus stays inside that to-do's
  // entry.
  press_key(page, GDK_KEY_Return);
  ASSERT_TRUE(page.wait_for("document.querySelector('.picker')"));
  EXPECT_EQ(page.eval(kFocused)["entry"], json("row:todo:d1"));
  // Two Tabs move focus inside the picker to the option named "Support".
  press_key(page, GDK_KEY_Tab);
  press_key(page, GDK_KEY_Tab);
  EXPECT_EQ(page.eval(kFocused), (json{{"entry", "row:todo:d1"}, {"name", "Support"}}));
  press_key(page, GDK_KEY_Escape);
  ASSERT_TRUE(page.wait_for("!document.querySelector('.picker')"));

  // Return on More opens the menu with the first item focused. Down moves to the next item and End
  // to the last. Down from the last wraps to the first.
  page.eval("document.querySelector('.top .more').focus()");
  press_key(page, GDK_KEY_Return);
  ASSERT_TRUE(page.wait_for("document.querySelector('[role=menu]')"));
  const std::string at = "document.activeElement.textContent.trim()";
  EXPECT_EQ(page.eval(at), json("Timesheet"));
  press_key(page, GDK_KEY_Down);
  EXPECT_EQ(page.eval(at), json("Open Kelpa"));
  press_key(page, GDK_KEY_End);
  EXPECT_EQ(page.eval(at), json("Quit Kelpa Timer 0.4.0"));
  press_key(page, GDK_KEY_Down);
  EXPECT_EQ(page.eval(at), json("Timesheet"));
  press_key(page, GDK_KEY_Escape);
  // Escape closes the menu and returns focus to the More button. Space on that button opens the
  // menu again.
  EXPECT_EQ(page.eval("document.querySelector('[role=menu]') === null && "
                      "document.activeElement === document.querySelector('.top .more')"),
            json(true));
  press_key(page, GDK_KEY_space);
  EXPECT_EQ(page.eval(at), json("Timesheet"));
  // Tabbing out closes the menu. No 'hide' call to the bridge shows it only closes the menu, not
  // the popover.
  press_key(page, GDK_KEY_Tab);
  EXPECT_EQ(page.eval("document.querySelector('[role=menu]')"), json(nullptr));
  EXPECT_EQ(page.eval("window.__fake.calls.some(([c]) => c === 'hide')"), json(false));
  expect_no_page_errors(page);
}

// The first visible entry is found by [data-entry] rather than by .row.
TEST_F(PopoverPageTest, TheFirstVisibleRowStaysWhereItWasWithRowsAddedAbove) {
  PopoverPage page(kLongList);
  ASSERT_TRUE(page.wait_for("document.querySelector('.row[data-key=\"ticket:w0\"]')"));
  page.eval("document.querySelector('.list').scrollTop = 600");
  serve_ms(200);
  const std::string where =
      "(() => { const l = document.querySelector('.list'); const top = "
      "l.getBoundingClientRect().top; const e = [...l.querySelectorAll('[data-entry]')].find((r) "
      "=> r.getBoundingClientRect().bottom > top + 1); return { key: e.dataset.entry, offset: "
      "e.getBoundingClientRect().top - top }; })()";
  json before = page.eval(where);
  // Five new to-dos are put at the front of the plan, above the visible rows. The first visible
  // entry must keep its key, and its offset may shift by at most 1 pixel.
  page.eval("(() => { const s = " + std::string(kLongList) +
            "; const todos = [0, 1, 2, 3, 4].map((i) => ({ kind: 'todo', id: `n${i}`, title: `New "
            "to-do ${i}`, done: false, personal: true, todayMs: 0 })); s.view.plan = [...todos, "
            "...s.view.plan]; window.__fake.emit(s); })()");
  serve_ms(200);
  json after = page.eval(where);
  EXPECT_EQ(after["key"], before["key"]);
  EXPECT_NEAR(after["offset"].get<double>(), before["offset"].get<double>(), 1.0);
  expect_no_page_errors(page);
}

// 1000 tickets but fewer than 60 .row elements in the document: the list builds only the rows near
// the view.
TEST_F(PopoverPageTest, ALongListDrawsOnlyTheRowsNearTheViewAndKeepsTheFocusedOne) {
  PopoverPage page(
      "snapshot({ view: view({ weekTickets: Array.from({ length: 1000 }, (_, i) => ticket({ id: "
      "`w${i}`, key: `VRX-${1000 + i}`, name: `Ticket number ${i}`, lastDay: '2026-03-02', "
      "totalMs: 60000 * (i + 1) })) }) })");
  ASSERT_TRUE(page.wait_for("document.querySelector('.row[data-key=\"ticket:w2\"]')"));
  const std::string drawn = "document.querySelectorAll('.list .row').length";
  EXPECT_LT(page.eval(drawn).get<int>(), 60);
  // Focuses the w2 row's button and tags it, then scrolls to the very end. Fewer than 60 rows must
  // still be drawn, yet the focused node must still be the active element, even though it is far
  // out of view.
  page.eval(
      "(() => { const go = document.querySelector('.row[data-key=\"ticket:w2\"] .go'); go.focus(); "
      "go.__kept = true; })()");
  serve_ms(100);
  page.eval(
      "(() => { const l = document.querySelector('.list'); l.scrollTop = l.scrollHeight; })()");
  ASSERT_TRUE(page.wait_for("document.querySelector('.row[data-key=\"ticket:w999\"]')"));
  EXPECT_LT(page.eval(drawn).get<int>(), 60);
  EXPECT_EQ(page.eval("!!document.activeElement.__kept"), json(true));
  serve_ms(300);
  keep_picture(page, "long-list-end");
  expect_no_page_errors(page);
}

// One project with a very long name, opened in the week view.
TEST_F(PopoverPageTest, ALongProjectNameInTheWeekIsCutAndItsHoursStayOnTheCard) {
  PopoverPage page(
      "snapshot({ view: view({ weekGuidance: { workdays: [], months: [{ month: '2026-03', inWeek: "
      "5, workdays: 22 }], projects: [{ id: 'p2', name: 'Borealis customer onboarding and the "
      "migration of every legacy account', tracked: clock(3600000), guidedMs: 36000000, hours: [] "
      "}] } }) })");
  ASSERT_TRUE(page.wait_for("document.querySelector('button.week')"));
  page.eval("document.querySelector('button.week').click()");
  ASSERT_TRUE(page.wait_for("document.querySelector('.week-project')"));
  json boxes = page.eval(
      "(() => { const card = document.querySelector('.week-project'); const name = "
      "card.querySelector('.week-project-name'); return { card: "
      "card.getBoundingClientRect().right, hours: "
      "card.querySelector('.week-project-text').getBoundingClientRect().right, cut: "
      "name.scrollWidth > name.clientWidth }; })()");
  // The hours text must end within the card's right edge, with 0.5 pixels of slack for fractional
  // layout. The name must overflow its box, so it is cut.
  EXPECT_LE(boxes["hours"].get<double>(), boxes["card"].get<double>() + 0.5);
  EXPECT_EQ(boxes["cut"], json(true));
  keep_picture(page, "week-long-project");
  expect_no_page_errors(page);
}

// While composing, the box's value changes twice. The t1 row still showing and no "asked" class on
// the search box show that neither change started a search.
TEST_F(PopoverPageTest, NoSearchIsSentForTextStillBeingComposed) {
  PopoverPage page("snapshot({ view: view() })");
  ASSERT_TRUE(page.wait_for("document.querySelector('input.search')"));
  // The events an input method gives the box, in the engine's order.
  page.eval(
      "(() => { const box = document.querySelector('input.search'); box.focus();"
      " box.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));"
      " for (const text of ['に', 'にほ']) { box.value = text; box.dispatchEvent(new "
      "InputEvent('input', { bubbles: true, isComposing: true, data: text })); } })()");
  // The page redraws on each text it follows: the list would be a search's by now.
  EXPECT_EQ(page.eval("!!document.querySelector('.row[data-key=\"ticket:t1\"]') && "
                      "!document.querySelector('.search-box.asked')"),
            json(true));
  const std::string searches =
      "window.__fake.calls.filter(([c]) => c === 'search').map(([, a]) => a.query)";
  // compositionend with the final text is the only point where a search may start. Exactly one
  // search must be sent, for the composed text.
  page.eval(
      "(() => { const box = document.querySelector('input.search'); box.value = '日本';"
      " box.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '日本' "
      "})); })()");
  ASSERT_TRUE(page.wait_for(searches + ".length === 1"));
  EXPECT_EQ(page.eval(searches), json::array({"日本"}));
  expect_no_page_errors(page);
}

// Waiting for the fonts to finish loading, plus 300 ms of serving, lets the picture show the final
// fonts rather than fallback ones.
TEST_F(PopoverPageTest, TheRunningPanelAsDrawn) {
  PopoverPage page("snapshot({ view: view({ running: runningTicket() }) })");
  ASSERT_TRUE(page.wait_for(
      "document.querySelector('.current.running') && document.fonts.status === 'loaded'"));
  serve_ms(300);
  // The card is not clipped as a whole (that made every frame dearer to paint).
  EXPECT_EQ(page.eval("getComputedStyle(document.querySelector('.window')).overflow"),
            json("visible"));
  keep_picture(page, "panel-running");
  expect_no_page_errors(page);
}

}  // namespace
}  // namespace kelpa::desktop_tests
