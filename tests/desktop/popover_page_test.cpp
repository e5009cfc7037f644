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
  std::string s = setup;
  s.replace(s.find("running: runningTicket()"), 24,
            "running: runningTicket({ clock: clock(" + std::to_string(ms) + ", 1) })");
  return s;
}

class PopoverPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

  static void expect_no_page_errors(PopoverPage& page) {
    EXPECT_EQ(page.eval("window.__fake.errors"), json::array());
  }
};

TEST_F(PopoverPageTest, ARedrawKeepsTheScrolledListItsFirstVisibleRowAndItsElement) {
  PopoverPage page(kLongList);
  ASSERT_TRUE(page.wait_for(
      "document.querySelector('.row[data-key=\"ticket:w0\"]') && "
      "document.querySelector('.list').scrollHeight > 3000"));
  page.eval(
      "(() => { const l = document.querySelector('.list'); l.__kept = true; l.scrollTop = 1500; "
      "})()");
  serve_ms(200);
  const std::string where =
      "(() => { const l = document.querySelector('.list'); const top = "
      "l.getBoundingClientRect().top;"
      " const row = [...l.querySelectorAll('.row')].find((r) => r.getBoundingClientRect().bottom > "
      "top + 1);"
      " return { scrollTop: l.scrollTop, key: row.dataset.key, offset: "
      "Math.round(row.getBoundingClientRect().top - top),"
      " kept: !!l.__kept }; })()";
  json before = page.eval(where);
  ASSERT_GT(before["scrollTop"].get<double>(), 1000);
  // The event redraws before emit returns.
  page.eval("window.__fake.emit(" + moved_on(kLongList, 1005000) + ")");
  serve_ms(200);
  EXPECT_EQ(page.eval(where), before);
  serve_ms(500);  // rows that came into view are painted by the next frames
  keep_picture(page, "scrolled-list");
  expect_no_page_errors(page);
}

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
  const std::string focused = "document.activeElement.closest('.row')?.dataset.key";
  json row = page.eval(focused);
  ASSERT_TRUE(row.is_string());
  page.eval("window.__fake.emit(" + moved_on(setup, 1009000) + ")");
  serve_ms(200);
  EXPECT_EQ(page.eval("!!document.activeElement.__kept"), json(true));
  EXPECT_EQ(page.eval(focused), row);
  EXPECT_EQ(page.eval("!!document.elementFromPoint(...window.__point).closest('.open').__kept"),
            json(true));
  expect_no_page_errors(page);
}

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

TEST_F(PopoverPageTest, ALongStatusNameIsCutAndItsChipKeepsToHalfTheLine) {
  PopoverPage page(
      "snapshot({ view: view({ running: runningTicket({ ticket: { ...runningTicket().ticket, "
      "status: "
      "{ name: 'waiting for the customer to confirm the new delivery date', color: '#5b6cff', "
      "role: 'active' } "
      "} }) }) })");
  ASSERT_TRUE(page.wait_for("document.querySelector('.status-anchor')"));
  json boxes = page.eval(
      "(() => { const line = document.querySelectorAll('.current-line')[1]; const chip = "
      "line.querySelector('.status-anchor');"
      " const name = chip.querySelector('.status > span'); const r = (e) => "
      "e.getBoundingClientRect();"
      " return { line: r(line).width, chip: r(chip).width, right: r(chip).right, next: "
      "r(chip.nextElementSibling).left,"
      " pause: r(line.querySelector('[aria-label=\"Pause\"]')).left, cut: name.scrollWidth > "
      "name.clientWidth }; })()");
  EXPECT_LE(boxes["chip"].get<double>(), boxes["line"].get<double>() / 2 + 0.5);
  EXPECT_GE(boxes["next"].get<double>(), boxes["right"].get<double>());
  EXPECT_GT(boxes["pause"].get<double>(), boxes["right"].get<double>());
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

TEST_F(PopoverPageTest, AClearedSearchIsNotSentAndOneInFlightFailsQuietly) {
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
  serve_ms(800);
  EXPECT_EQ(page.eval(searches), json::array());

  page.eval("window.__fake.answers.search = { deferred: true }");
  page.eval("(" + type + ")('ledger')");
  ASSERT_TRUE(page.wait_for(searches + ".length === 1"));
  page.eval("document.querySelector('.search-box .clear').click()");
  page.eval("window.__fake.settle('search', { error: 'slow_down' })");
  serve_ms(200);
  EXPECT_EQ(page.eval("document.querySelectorAll('.toast').length"), json(0));
  EXPECT_EQ(page.eval("document.querySelector('input.search').value"), json(""));
  expect_no_page_errors(page);
}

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
