#pragma once
// Hooks that the program installs on a web view. They run on the UI thread and return at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/geometry.hpp"

namespace kelpa::shell {

class Window;

// What a page's request to open a new window asked for.
struct PopoutFeatures {
  std::optional<LogicalPosition> position;
  std::optional<LogicalSize> inner_size;
  // The requesting web view, opaque to the program; the back end relates the new web view
  // to it. Pass it on unchanged in the WindowDefinition of the window built for the request.
  std::shared_ptr<void> opener;
  // The press of a key or button in one of the program's web views that led to the request
  // (a number each press gets, from 1); none when no user gesture did.
  std::optional<std::uint64_t> gesture;
};

// The answer to a new-window request: a window the program built for it, or none (deny).
struct NewWindowAnswer {
  std::shared_ptr<Window> window;

  static NewWindowAnswer deny() { return {}; }
  static NewWindowAnswer create(std::shared_ptr<Window> built) { return {std::move(built)}; }
  bool denied() const { return window == nullptr; }
};

enum class PageLoadPhase { started, finished };

struct PageLoadEvent {
  PageLoadPhase phase;
  std::string url;
};

enum class DownloadPhase { requested, finished };

struct DownloadEvent {
  DownloadPhase phase;
  std::string url;
  bool succeeded = true;  // meaningful for `finished`
};

struct WebViewHooks {
  // Every navigation of the web view, of its top frame and its sub-frames, redirects included:
  // true lets the URL load.
  std::function<bool(const std::string& url)> on_navigation;
  // A page asks for a new window (window.open, a link with a target).
  std::function<NewWindowAnswer(const std::string& url, const PopoutFeatures& features)>
      on_new_window;
  // A page starts or finished loading.
  std::function<void(const PageLoadEvent& event)> on_page_load;
  // A download is requested or finished: true allows it.
  std::function<bool(const DownloadEvent& event)> on_download;
};

}  // namespace kelpa::shell
