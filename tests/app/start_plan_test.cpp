/*
 * Checks how plan_start turns the settings, the stored server, the launch arguments, any start
 * URLs and the work area height into a start plan, and how initial_snapshot builds the first timer
 * snapshot from that plan. Each test builds a fresh Settings, changes only the fields it is about,
 * and compares the plan's fields with table rows or single expectations. The height cases are
 * checked twice: once through popover_start_height directly and once through plan_start, so the
 * plan must use the same limits.
 */
#include "app/start_plan.hpp"

#include <gtest/gtest.h>

namespace kelpa::app {
namespace {

// Used both as the base URL and, when a row has a Session, as the stored server, so that a stored
// server equal to the base stands for being signed in.
const std::string kBase = "https://kelpa.work";

// As the table shows, a login start with no Session shows nothing, and start URLs replace the main
// window. The quick bar is built only with a Session and only when the user started the app. An
// unset shown counts as shown only when the user started the app.
TEST(StartPlan, WhatIsShownAtStart) {
  const std::vector<std::string> by_user = {"/usr/bin/kelpa-timer"};
  const std::vector<std::string> at_login = {"/usr/bin/kelpa-timer", "--autostart"};
  const std::vector<std::string> links = {"kelpa://open?path=/focus"};
  const std::vector<std::string> none;
  // args and start_urls are references bound to the vectors declared above, which outlive the case
  // array and the loop.
  struct Case {
    const char* situation;
    const std::vector<std::string>& args;
    const std::vector<std::string>& start_urls;
    bool session;
    std::optional<bool> shown;
    bool main_window, popover, quick_bar, deep_links;
  } cases[] = {
      {"at login, no Session", at_login, none, false, std::nullopt, false, false, false, false},
      {"at login, Session, shown", at_login, none, true, true, false, true, false, false},
      {"at login, Session, not shown", at_login, none, true, false, false, false, false, false},
      {"by the user, no Session", by_user, none, false, false, true, true, false, false},
      {"by the user, Session, shown", by_user, none, true, true, true, true, true, false},
      {"by the user, Session, shown unset", by_user, none, true, std::nullopt, true, true, true,
       false},
      {"by the user, Session, not shown", by_user, none, true, false, true, false, true, false},
      {"with deep links, no Session", by_user, links, false, std::nullopt, false, true, false,
       true},
      {"with deep links, Session, not shown", by_user, links, true, false, false, false, true,
       true},
      {"with deep links at login, Session, shown", at_login, links, true, true, false, true, false,
       true},
  };
  // Each row gets a fresh Settings with only shown set, so all other settings keep their defaults.
  for (const auto& c : cases) {
    Settings s;
    s.shown = c.shown;
    auto plan = plan_start({.settings = s,
                            .base_url = kBase,
                            .stored_server = c.session ? std::optional(kBase) : std::nullopt,
                            .arguments = c.args,
                            .start_urls = c.start_urls,
                            .work_area_height = std::nullopt});
    // The situation text is streamed into each expectation so a failing row names itself.
    EXPECT_EQ(plan.open_main_window, c.main_window) << c.situation;
    EXPECT_EQ(plan.show_popover, c.popover) << c.situation;
    EXPECT_EQ(plan.build_quick_bar, c.quick_bar) << c.situation;
    EXPECT_EQ(plan.handle_start_urls, c.deep_links) << c.situation;
  }
}

// Neither "--autostart=no" nor "autostart" is the exact login argument, so both plans count as
// started by the user.
TEST(StartPlan, DerivedValues) {
  const std::vector<std::string> args = {"kelpa-timer", "--autostart=no", "autostart"};
  Settings s;
  auto plain = plan_start({.settings = s,
                           .base_url = kBase,
                           .stored_server = std::nullopt,
                           .arguments = args,
                           .start_urls = {},
                           .work_area_height = std::nullopt});
  // The defaults here are a mini, pinned popover with notifications, shown at start, 48 pixels
  // high, with the Alt+Shift+Space shortcut.
  EXPECT_FALSE(plain.launched_at_login) << "only the exact argument counts";
  EXPECT_FALSE(plain.signed_in);
  EXPECT_EQ(plain.server, kBase);
  EXPECT_EQ(plain.origins, std::vector<std::string>{kBase});
  EXPECT_EQ(plain.accelerator, "Alt+Shift+Space");
  EXPECT_TRUE(plain.pinned);
  EXPECT_TRUE(plain.mini);
  EXPECT_TRUE(plain.notifications);
  EXPECT_TRUE(plain.shown_at_start);
  EXPECT_EQ(plain.popover_height, 48);

  // Turning floating off while mini and shown stay unset makes both false, and the popover falls
  // back to the 560 start height used when no height is saved.
  s.shortcut = "Ctrl+Alt+K";
  s.floating = false;
  s.pinned = false;
  s.notifications = false;
  auto other = plan_start({.settings = s,
                           .base_url = kBase,
                           .stored_server = "https://eu.kelpa.work",
                           .arguments = args,
                           .start_urls = {},
                           .work_area_height = std::nullopt});
  EXPECT_EQ(other.server, "https://eu.kelpa.work");
  // A stored server that differs from the base is appended after it in origins, so both origins
  // are listed.
  EXPECT_EQ(other.origins, (std::vector<std::string>{kBase, "https://eu.kelpa.work"}));
  EXPECT_EQ(other.accelerator, "Ctrl+Alt+K");
  EXPECT_FALSE(other.mini) << "floating false stands in for an unset mini";
  EXPECT_FALSE(other.shown_at_start) << "floating false stands in for an unset shown";
  EXPECT_FALSE(other.show_popover);
  EXPECT_FALSE(other.pinned);
  EXPECT_FALSE(other.notifications);
  EXPECT_EQ(other.popover_height, 560);

  // Explicit mini and shown override floating being false, and the mini height of 48 returns.
  s.mini = true;
  s.shown = true;
  auto mini = plan_start({.settings = s,
                          .base_url = kBase,
                          .stored_server = kBase,
                          .arguments = args,
                          .start_urls = {},
                          .work_area_height = std::nullopt});
  EXPECT_TRUE(mini.mini);
  EXPECT_TRUE(mini.shown_at_start);
  EXPECT_EQ(mini.popover_height, 48);
}

// Rows show the limits: at least 400 (300 gives 400), at most 4096 (1e9 gives 4096), and 560 when
// nothing finite is saved. Halves round up (612.5 gives 613, 612.4 gives 612). The work area caps
// the result, rounded down, even below 400: 900 in 300 gives 300, 385.5 gives 385, and 700.5 in
// 700.5 gives 700 because the rounded 701 is over the floored 700.
TEST(StartPlan, StartHeightKeepsThePopoverLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> saved, work_area;
    double expected;
  } cases[] = {
      {300, std::nullopt, 400},
      {612.5, std::nullopt, 613},
      {612.4, std::nullopt, 612},
      {std::nullopt, std::nullopt, 560},
      {inf, std::nullopt, 560},
      {-inf, std::nullopt, 560},
      {900, 700, 700},
      {900, 300, 300},
      {std::nullopt, 500, 500},
      {1e9, std::nullopt, 4096},
      {700.5, 1000.2, 701},
      // A work area of an odd number of device pixels at scale 2: the limit rounds down.
      {std::nullopt, 385.5, 385},
      {700.5, 700.5, 700},
  };
  // mini is set false for the plan check because a mini popover takes the fixed 48 height and
  // would ignore the saved height.
  for (const auto& c : cases) {
    EXPECT_EQ(popover_start_height(c.saved, c.work_area), c.expected)
        << c.saved.value_or(-1) << " in " << c.work_area.value_or(-1);
    Settings s;
    s.mini = false;
    s.height = c.saved;
    auto plan = plan_start({.settings = s,
                            .base_url = kBase,
                            .stored_server = std::nullopt,
                            .arguments = {},
                            .start_urls = {},
                            .work_area_height = c.work_area});
    EXPECT_EQ(plan.popover_height, c.expected);
  }
}

// A stored server makes the first phase ready and carries that server into the snapshot. The third
// argument comes out as autostart, and the version string is passed through unchanged.
TEST(StartPlan, InitialSnapshot) {
  Settings s;
  s.look = nlohmann::json{{"theme", "dark"}};
  s.shortcut = "Ctrl+K";
  s.mini = false;
  auto signed_in = plan_start({.settings = s,
                               .base_url = kBase,
                               .stored_server = "https://eu.kelpa.work",
                               .arguments = {},
                               .start_urls = {},
                               .work_area_height = std::nullopt});
  auto snap = initial_snapshot(signed_in, s, true, "0.4.0");
  EXPECT_EQ(snap.phase, TimerPhase::ready);
  EXPECT_EQ(snap.server, "https://eu.kelpa.work");
  EXPECT_TRUE(snap.autostart);
  EXPECT_FALSE(snap.mini);
  EXPECT_EQ(snap.look, s.look);
  EXPECT_EQ(snap.version, "0.4.0");
  EXPECT_EQ(snap.shortcut, (ShortcutStatus{"Ctrl+K", std::nullopt}));
  // A fresh snapshot holds no view, a received_at of 0, and neither a problem nor an update until
  // one is published.
  EXPECT_TRUE(snap.view.is_null());
  EXPECT_EQ(snap.received_at, 0);
  EXPECT_FALSE(snap.problem);
  EXPECT_FALSE(snap.update);

  auto signed_out = plan_start({.settings = Settings{},
                                .base_url = kBase,
                                .stored_server = std::nullopt,
                                .arguments = {},
                                .start_urls = {},
                                .work_area_height = std::nullopt});
  // With no stored server the phase is signed_out. Default settings give a null look and the
  // default accelerator.
  auto out = initial_snapshot(signed_out, Settings{}, false, "0.4.0");
  EXPECT_EQ(out.phase, TimerPhase::signed_out);
  EXPECT_TRUE(out.look.is_null());
  EXPECT_EQ(out.shortcut.accelerator, "Alt+Shift+Space");
}

}  // namespace
}  // namespace kelpa::app
