/*
 * Tests ManualUiThread, whose posted work runs only when run_pending is called, and call_on_ui,
 * which runs work directly when called on the UI thread and otherwise posts it and blocks until it
 * runs or a stop is requested, yielding an optional result.
 */
#include "runtime/ui_thread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace kelpa::runtime {
namespace {

TEST(ManualUiThread, RunsPostedWorkInOrderIncludingWorkPostedMeanwhile) {
  ManualUiThread ui;
  std::vector<std::string> ran;
  ui.post([&] {
    ran.push_back("first");
    ui.post([&] { ran.push_back("posted by first"); });
  });
  ui.post([&] { ran.push_back("second"); });
  EXPECT_EQ(ui.pending(), 2u);
  // run_pending runs three items: work posted while draining runs in the same call, after the work
  // that was queued before it.
  EXPECT_EQ(ui.run_pending(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
  EXPECT_EQ(ui.pending(), 0u);
}

TEST(ManualUiThread, OnlyTheDrainingThreadCountsAsTheUiThread) {
  ManualUiThread ui;
  // The thread that created ui counts as the UI thread, and a separate thread does not.
  EXPECT_TRUE(ui.is_ui_thread());
  bool other_is_ui = true;
  std::thread([&] { other_is_ui = ui.is_ui_thread(); }).join();
  EXPECT_FALSE(other_is_ui);
}

TEST(CallOnUi, WaitsForTheUiThreadToRunTheWork) {
  ManualUiThread ui;
  std::optional<int> got;
  std::jthread task([&] { got = call_on_ui(ui, [&] { return ui.is_ui_thread() ? 42 : -1; }); });
  // Polls until the call has posted its work, so that run_pending finds it.
  ASSERT_TRUE(testing::eventually([&] { return ui.pending() > 0; }));
  ui.run_pending();
  task.join();
  EXPECT_EQ(got, 42);
}

TEST(CallOnUi, RunsDirectlyOnTheUiThreadAndGivesUpOnStop) {
  ManualUiThread ui;
  int calls = 0;
  // Called on the UI thread, the work runs at once and nothing is queued.
  EXPECT_TRUE(call_on_ui(ui, [&] { ++calls; }).has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ui.pending(), 0u);

  std::stop_source stop;
  std::optional<std::monostate> got{std::monostate{}};
  std::jthread task([&] {
    got = call_on_ui(
        ui, [&] { ++calls; }, stop.get_token());
  });
  ASSERT_TRUE(testing::eventually([&] { return ui.pending() > 0; }));
  stop.request_stop();
  task.join();
  // A stop while the work is still queued makes call_on_ui return an empty optional.
  EXPECT_FALSE(got.has_value());
}

}  // namespace
}  // namespace kelpa::runtime
