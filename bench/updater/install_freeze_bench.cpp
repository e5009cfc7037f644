// The longest time the UI thread (a GLib main loop) goes without serving its events while the
// command "install_update" installs a 200 MiB package, against the same loop left idle for as
// long, measured in the same run. A timer of the loop fires every 10 ms; the figure is the
// longest gap between two of its firings, from the call until the command is answered. The
// install is the real one (unpacked into a per-user tree in a temporary folder); the restart
// that would follow is refused, so the command answers with its failure and the round ends.
// Usage: kelpa_install_freeze_bench [rounds] [MiB]

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../support/bench_table.hpp"
#include "commands/dispatcher.hpp"
#include "platform/linux/glib/glib_ui_thread.hpp"
#include "shell/window_labels.hpp"
#include "support/test_app/test_app.hpp"
#include "support/update_packages/update_packages.hpp"
#include "updater/signed_package_facility.hpp"
#include "updater/update_task.hpp"
#include "updater/updates.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A package of version 0.5.0 whose one large file does not compress.
std::string large_package(std::size_t mib) {
  std::vector<kelpa::update_packages::TarEntry> entries =
      kelpa::update_packages::package_entries("0.5.0");
  std::string data(mib << 20, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&data[i], &word, 8);
  }
  entries.push_back({"share/kelpa-timer/large.bin", kelpa::update_packages::TarEntry::Kind::file,
                     0644, std::move(data)});
  return kelpa::update_packages::make_tar_gz(entries);
}

struct Round {
  double longest_gap_ms = 0;
  double total_ms = 0;
};

// Runs the loop with the 10 ms timer until `done` is true; `start` runs on the loop first.
Round watch_loop(const std::function<void(std::atomic<bool>& done)>& start) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<bool> done{false};
  Round round;
  Clock::time_point last = Clock::now();
  const Clock::time_point began = last;
  struct Watch {
    GMainLoop* loop;
    std::atomic<bool>* done;
    Round* round;
    Clock::time_point* last;
    Clock::time_point began;
  } watch{loop, &done, &round, &last, began};
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        const Clock::time_point now = Clock::now();
        w->round->longest_gap_ms =
            std::max(w->round->longest_gap_ms,
                     std::chrono::duration<double, std::milli>(now - *w->last).count());
        *w->last = now;
        if (!w->done->load()) return G_SOURCE_CONTINUE;
        w->round->total_ms = std::chrono::duration<double, std::milli>(now - w->began).count();
        g_main_loop_quit(w->loop);
        return G_SOURCE_REMOVE;
      },
      &watch);
  start(done);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::size_t mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const std::string package = large_package(mib);
  std::fprintf(stderr, "package: %.1f MiB\n", package.size() / 1048576.0);

  kelpa::platform::linux_desktop::GlibUiThread ui;
  kelpa::testing::TestApp test;
  const fs::path folder =
      fs::temp_directory_path() / ("kelpa-install-bench-" + std::to_string(getpid()));

  std::vector<double> install_gaps, idle_gaps;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(folder);
    kelpa::updater::FacilitySettings settings;
    settings.install.root = folder / "kelpa-timer";
    settings.install.target = "linux";
    settings.install.arch = "x86_64";
    settings.exec = [](const std::string&, const std::vector<std::string>&) {
      return std::string("the bench keeps this process");
    };
    kelpa::updater::SignedPackageFacility facility(settings);
    kelpa::updater::Updates updates;
    kelpa::updater::Release release;
    release.version_text = "0.5.0";
    updates.put({release, package});
    kelpa::commands::Dispatcher dispatcher(
        test.app,
        kelpa::commands::CommandHooks{
            {}, [&] { return kelpa::updater::install_ready_update(facility, updates, ui); }});

    const Round install = watch_loop([&](std::atomic<bool>& done) {
      // As the web shell hands a page's call over: from the loop, between two events.
      ui.post([&] {
        dispatcher.handle_invoke(kelpa::shell::Invocation{
            std::string(kelpa::shell::kPopoverLabel), "kelpa-app://localhost/index.html",
            "install_update", nlohmann::json::object(),
            kelpa::shell::Responder([&](kelpa::shell::CommandReply) { done = true; })});
      });
    });
    install_gaps.push_back(install.longest_gap_ms);
    const Round idle = watch_loop([&](std::atomic<bool>& done) {
      ui.post_after(std::chrono::milliseconds(static_cast<long>(install.total_ms)),
                    [&] { done = true; });
    });
    idle_gaps.push_back(idle.longest_gap_ms);
    std::fprintf(stderr,
                 "round %d: install %.0f ms, longest gap %.1f ms; idle longest gap %.1f ms\n",
                 r + 1, install.total_ms, install.longest_gap_ms, idle.longest_gap_ms);
  }
  fs::remove_all(folder);
  std::sort(install_gaps.begin(), install_gaps.end());
  std::sort(idle_gaps.begin(), idle_gaps.end());
  kelpa::bench::print_row(
      "install_update " + std::to_string(mib) + " MiB: longest UI-thread stall (median)",
      install_gaps[install_gaps.size() / 2], idle_gaps[idle_gaps.size() / 2], "ms",
      "close to idle");
  test.runtime.shutdown();
  return 0;
}
