// One whole path without a display: the popover starts a timer on a ticket, the state and
// the tray follow, then it pauses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/state_change.hpp"
#include "app/tray.hpp"
#include "command_fixture.hpp"

namespace kelpa::commands {
namespace {

using nlohmann::json;

// Reads a tray icon from the source tree's icons/tray folder as raw bytes; an unreadable file
// yields an empty string.
std::string icon_bytes(const char* name) {
  std::ifstream in(std::filesystem::path(KELPA_SOURCE_DIR) / "icons/tray" / name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Flow, StartOnATicketThenPause) {
  testing::CommandFixture f;
  // The tray, and its sign-out item, must exist before any command so that it follows the state
  // changes.
  auto art = app::decode_tray_art(icon_bytes("idle.png"), icon_bytes("running.png"));
  auto item = app::build_tray(f.app(), true, art, {});
  ASSERT_TRUE(item);
  app::register_sign_out_item(f.app(), *item);

  const auto started = f.invoke("start", {{"target", {{"taskId", "t-142"}}}});
  ASSERT_TRUE(started.reply) << started.reply.error();
  EXPECT_EQ((*started.reply)["status"], 200);
  const auto posts = f.service.requests_to("POST", "/api/v1/timer");
  ASSERT_EQ(posts.size(), 1u);
  // The POST body must be exactly this compact JSON holding the task id.
  EXPECT_EQ(posts[0].body, R"({"taskId":"t-142"})");

  // The state was emitted with the running view before the answer.
  const auto states = f.test->states();
  ASSERT_FALSE(states.empty());
  // The last emitted state is the ready phase, with the started ticket running.
  EXPECT_EQ(states.back()["phase"], "ready");
  EXPECT_EQ(states.back()["view"]["running"]["ticket"]["id"], "t-142");
  EXPECT_TRUE(f.test->timer->state.copy().view->running);

  const std::string tooltip = f.test->tray.tooltip();
  // The tooltip reads the app name, a middle dot, some text, another middle dot and
  // minutes:seconds, with seconds from 00 to 59.
  EXPECT_TRUE(
      std::regex_match(tooltip, std::regex("Kelpa Timer \u00B7 .+ \u00B7 [0-9]+:[0-5][0-9]")))
      << tooltip;
  EXPECT_EQ(f.test->tray.icon().pixels, art->running.pixels);
  ASSERT_TRUE(f.test->tray.title());

  const auto stopped = f.invoke("stop", {{"pause", true}});
  ASSERT_TRUE(stopped.reply) << stopped.reply.error();
  // A pause sends reason "paused" in the DELETE body.
  EXPECT_EQ(f.service.requests_to("DELETE", "/api/v1/timer").at(0).body, R"({"reason":"paused"})");
  const auto after = f.test->states().back();
  EXPECT_TRUE(after["view"]["running"].is_null());
  EXPECT_EQ(after["view"]["paused"]["ticket"]["id"], "t-142");
  // After the pause the tray shows the "Paused" title and the idle icon's pixels.
  EXPECT_EQ(f.test->tray.title(), "Paused");
  EXPECT_EQ(f.test->tray.icon().pixels, art->idle.pixels);
}

}  // namespace
}  // namespace kelpa::commands
