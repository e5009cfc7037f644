#include "window/main_window.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "support/fake_service/fake_service.hpp"
#include "window/main_frame.hpp"
#include "window/window_fixture.hpp"

namespace kelpa::window {
namespace {

using namespace std::chrono_literals;
using fake_platform::fake_monitor;

TEST(MainFrameFits, OnlyTheTopLeftCornerWithItsMargins) {
  struct Case {
    const char* name;
    app::MainFrame frame;
    bool fits;
  };
  // A work area at (100, 50), 1820 × 1000.
  const std::vector<shell::PhysicalRect> areas = {{100, 50, 1820, 1000}};
  const Case cases[] = {
      {"inside", {200, 100, 1200, 800}, true},
      {"x at wx - 40", {60, 100, 1200, 800}, true},
      {"x at wx - 41", {59, 100, 1200, 800}, false},
      {"y at wy - 20", {200, 30, 1200, 800}, true},
      {"y at wy - 21", {200, 29, 1200, 800}, false},
      {"x 81 from the right edge", {1839, 100, 1200, 800}, true},
      {"x 80 from the right edge", {1840, 100, 1200, 800}, false},
      {"y 40 from the bottom edge", {200, 1010, 1200, 800}, false},
      {"far outside, huge size", {INT32_MAX, INT32_MIN, UINT32_MAX, UINT32_MAX}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(main_frame_fits(c.frame, areas), c.fits) << c.name;
  const std::vector<shell::PhysicalRect> two = {{0, 0, 1920, 1040}, {1920, 0, 2560, 1400}};
  EXPECT_TRUE(main_frame_fits({3000, 500, 1200, 800}, two)) << "on the second monitor";
  EXPECT_FALSE(main_frame_fits({3000, 500, 1200, 800}, {})) << "no monitors";
}

class MainWindow : public ::testing::Test {
 protected:
  MainWindow() : t(init()) {}
  ~MainWindow() override { t.runtime.shutdown(); }

  app::TimerInit init() {
    app::TimerInit init = testing::default_timer_init();
    init.base_url = service.origin();
    init.snapshot.server = service.origin();
    init.data_dir = folder.path();
    auto http = api::HttpClient::create(api::service_user_agent("0.4.0"));
    init.service = std::make_shared<api::ServiceClient>(
        std::move(*http), [](const std::optional<api::Session>&) {}, std::nullopt,
        [] { return std::int64_t{0}; });
    return init;
  }

  std::shared_ptr<fake_platform::FakeWindow> main() {
    return t.window_registry.window(shell::kMainLabel);
  }
  std::size_t probes() const { return service.requests_to("GET", "/api/health").size(); }
  bool saved() const { return std::filesystem::exists(folder.path() / "settings.json"); }

  fake_service::FakeService service;
  testing::TempFolder folder;
  testing::TestApp t;
};

TEST_F(MainWindow, FirstOpeningBuildsTheWindowOnTheDefaultPage) {
  show_main_task(t.app, std::nullopt);
  ASSERT_TRUE(main());
  auto definition = main()->definition();
  EXPECT_EQ(definition.url, service.origin() + "/focus");
  EXPECT_EQ(definition.title, "Kelpa");
  EXPECT_EQ(definition.inner_size, (shell::LogicalSize{1200, 820}));
  EXPECT_EQ(definition.min_inner_size, (shell::LogicalSize{720, 520}));
  EXPECT_TRUE(definition.centered);
  EXPECT_FALSE(definition.skip_taskbar);
  EXPECT_TRUE(main()->state().visible && main()->state().focused);
  EXPECT_EQ(main()->count("navigate"), 0U);
  EXPECT_EQ(probes(), 1U);
}

TEST_F(MainWindow, AHealthyWindowIsOnlyBroughtForward) {
  show_main_task(t.app, std::nullopt);
  main()->update([](auto& s) { s.visible = false; });
  service.clear_log();
  show_main_task(t.app, std::nullopt);
  EXPECT_TRUE(main()->state().visible);
  EXPECT_EQ(main()->count("navigate"), 0U);
  EXPECT_EQ(probes(), 0U);
}

TEST_F(MainWindow, AUrlAlwaysNavigatesAndAnyStatusCountsAsReachable) {
  show_main_task(t.app, std::nullopt);
  service.set_reply("GET", "/api/health", fake_service::Reply::empty(500));
  show_main_task(t.app, service.url("/focus"));
  EXPECT_EQ(main()->calls("navigate").at(0).args.at(0), service.url("/focus"));
  EXPECT_FALSE(t.timer->main_offline.load());
}

TEST_F(MainWindow, UnreachableShowsTheOfflinePageAndComesBackWhenTheServiceDoes) {
  std::string target = service.url("/focus");
  service.stop();
  show_main_task(t.app, std::nullopt);
  ASSERT_TRUE(main());
  EXPECT_EQ(main()->definition().url,
            "kelpa-app://localhost/offline.html?to=" +
                util::serialize_form_urlencoded({{"x", target}}).substr(2));
  EXPECT_TRUE(t.timer->main_offline.load());

  // The same click while it shows the offline page probes again.
  show_main_task(t.app, std::nullopt);
  EXPECT_EQ(main()->calls("navigate").size(), 1U);
  EXPECT_TRUE(main()->calls("navigate")[0].args[0].starts_with("kelpa-app://localhost/offline"));
}

TEST_F(MainWindow, OfflineWindowIsSentToTheDefaultPageOnceTheServiceAnswers) {
  show_main_task(t.app, std::nullopt);
  t.timer->main_offline.store(true);
  show_main_task(t.app, std::nullopt);
  EXPECT_EQ(main()->calls("navigate").at(0).args.at(0), service.url("/focus"));
  EXPECT_FALSE(t.timer->main_offline.load());
}

TEST_F(MainWindow, TwoOpeningsAtOnceBuildOneWindow) {
  std::jthread first([&] { show_main_task(t.app, service.url("/focus?a=1")); });
  std::jthread second([&] { show_main_task(t.app, service.url("/focus?b=2")); });
  first.join();
  second.join();
  EXPECT_EQ(t.window_registry.created().size(), 1U);
  // The task that did not build it navigates it to its own page.
  EXPECT_EQ(main()->count("navigate"), 1U);
  EXPECT_TRUE(t.failure_lines().empty());
}

TEST_F(MainWindow, AFailedBuildWithNoWindowIsReported) {
  t.window_registry.fail("create", "no display");
  show_main_task(t.app, std::nullopt);
  EXPECT_EQ(t.failure_lines(),
            std::vector<std::string>{"Kelpa Timer couldn't open its window: no display"});
}

TEST_F(MainWindow, RemembersAFrameThatFitsAndRestoresIt) {
  struct Case {
    const char* name;
    app::MainFrame frame;
    bool restored;
  };
  const Case cases[] = {
      {"fits", {100, 80, 1000, 700}, true},
      {"off every work area", {5000, 80, 1000, 700}, false},
      {"zero width", {100, 80, 0, 700}, false},
  };
  for (const auto& c : cases) {
    if (auto w = main()) (void)w->close();
    t.timer->settings.with([&](app::Settings& s) { s.main_frame = c.frame; });
    auto built = build_main_window(t.app, service.url("/focus"));
    ASSERT_TRUE(built) << c.name;
    auto state = main()->state();
    if (c.restored) {
      EXPECT_EQ(state.inner_size, (shell::PhysicalSize{c.frame.width, c.frame.height})) << c.name;
      EXPECT_EQ(state.position, (shell::PhysicalPosition{c.frame.x, c.frame.y})) << c.name;
    } else {
      EXPECT_EQ(main()->count("set_position_physical"), 0U) << c.name;
    }
  }
}

TEST_F(MainWindow, TenMovesWriteTheFileOnceAndMinimisedMovesNothing) {
  auto built = build_main_window(t.app, service.url("/focus"));
  ASSERT_TRUE(built);
  t.clock.hold_waits(true);
  main()->update([](auto& s) { s.minimized = true; });
  main()->emit(shell::window_event::Moved{{5, 5}});
  EXPECT_FALSE(t.timer->settings.copy().main_frame.has_value());
  main()->update([](auto& s) { s.minimized = false; });
  for (int i = 0; i < 10; ++i) {
    main()->update([i](auto& s) { s.position = {10 * i, 20}; });
    main()->emit(shell::window_event::Moved{{10 * i, 20}});
    t.clock.advance(50ms);
  }
  main()->emit(shell::window_event::Resized{{1000, 700}});
  ASSERT_TRUE(t.clock.await_waiting(1));
  EXPECT_FALSE(saved());
  t.clock.advance(600ms);
  ASSERT_TRUE(WindowFixture::eventually([&] { return saved(); }));
  auto frame = app::load_settings(folder.path()).settings.main_frame;
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->x, 90);
  EXPECT_EQ(frame->y, 20);
}

TEST_F(MainWindow, AServicePageThatFailsToLoadGivesWayToTheOfflinePage) {
  show_main_task(t.app, std::nullopt);
  // Only the service's pages: not a local one, nor the sign-in's loopback answer.
  for (const char* other : {"kelpa-app://localhost/offline.html",
                            "http://127.0.0.1:1/callback?code=x", "https://example.com/"}) {
    EXPECT_EQ(main()->emit(shell::window_event::LoadFailed{other}), shell::CloseDecision::allow)
        << other;
  }
  t.ui.run_pending();
  EXPECT_EQ(main()->count("navigate"), 0U);
  EXPECT_FALSE(t.timer->main_offline.load());

  std::string failed = service.url("/timesheet?week=2");
  // The engine's error text gives way to the offline page.
  EXPECT_EQ(main()->emit(shell::window_event::LoadFailed{failed}), shell::CloseDecision::prevent);
  t.ui.run_pending();
  ASSERT_EQ(main()->count("navigate"), 1U);
  EXPECT_EQ(main()->calls("navigate")[0].args[0],
            "kelpa-app://localhost/offline.html?to=" +
                util::serialize_form_urlencoded({{"x", failed}}).substr(2));
  EXPECT_TRUE(t.timer->main_offline.load());
}

TEST_F(MainWindow, CloseOnlyHides) {
  show_main_task(t.app, std::nullopt);
  EXPECT_FALSE(main()->request_close());
  EXPECT_FALSE(main()->state().visible);
  EXPECT_TRUE(main());
}

TEST_F(MainWindow, PathsAndLinksOpenInTheMainWindow) {
  struct Case {
    const char* name;
    std::function<void(app::App&)> open;
    std::string page;
  };
  const Case cases[] = {
      {"a path on the server", [](app::App& a) { open_main_path(a, "/meetings/7?x=1"); },
       service.url("/meetings/7?x=1")},
      {"a path that makes no URL", [](app::App& a) { open_main_path(a, ":99999"); },
       service.url("/focus")},
      {"no path", [](app::App& a) { open_main_path(a, std::nullopt); }, service.url("/focus")},
      {"a link", [&](app::App& a) { (void)open_external_link(a, service.url("/tickets/K-1")); },
       service.url("/tickets/K-1")},
  };
  for (const auto& c : cases) {
    if (auto w = main()) (void)w->close();
    c.open(t.app);
    ASSERT_TRUE(WindowFixture::eventually([&] { return main() && main()->state().visible; }))
        << c.name;
    EXPECT_EQ(main()->definition().url, c.page) << c.name;
  }
}

TEST_F(MainWindow, ARelativeLinkIsRefused) {
  EXPECT_EQ(open_external_link(t.app, "/focus").error(), "relative URL without a base");
  t.runtime.shutdown();
  EXPECT_FALSE(main());
}

}  // namespace
}  // namespace kelpa::window
