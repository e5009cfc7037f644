/*
 * Reads a launch's arguments against a fixed option table, counts kelpa: links and turns each
 * argument the table does not know into a sentence. It then checks which requests may go together
 * and settles on one LaunchRequest. Value errors and a repeated --install stop the reading at
 * once, before --help or --version are looked at, while the combination checks only come after
 * those two. usage_text and version_text give the texts for the two informational requests.
 */
#include "startup/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/app_config.hpp"
#include "app/start_plan.hpp"

namespace kelpa::startup {
namespace {

enum class Option { autostart, install, uninstall, purge, help, version };

struct OptionRow {
  std::string_view name;
  Option option;
  bool takes_value;
};

// Only --install takes a value, and a row is matched by the argument's part before any '='.
constexpr std::array kOptions{
    OptionRow{app::kAutostartArgument, Option::autostart, false},
    OptionRow{"--install", Option::install, true},
    OptionRow{"--uninstall", Option::uninstall, false},
    OptionRow{"--purge", Option::purge, false},
    OptionRow{"--help", Option::help, false},
    OptionRow{"--version", Option::version, false},
};

// A link of the program's own scheme, whatever the case of "kelpa".
bool is_kelpa_link(std::string_view arg) {
  constexpr std::string_view scheme = "kelpa:";
  // Only the argument is folded to lower case, so "KELPA:x" and "Kelpa:x" match, while "kelpa"
  // without the colon does not.
  if (arg.size() < scheme.size()) return false;
  return std::ranges::equal(arg.substr(0, scheme.size()), scheme, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
  });
}

}  // namespace

std::expected<LaunchOptions, std::string> read_command_line(const std::vector<std::string>& args) {
  bool help = false, version = false, autostart = false, uninstall = false, purge = false;
  std::optional<std::string> package;
  std::size_t links = 0;
  std::vector<std::string> unknown;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (is_kelpa_link(arg)) {
      ++links;
      continue;
    }
    // "--install=PACKAGE" as well as "--install PACKAGE".
    std::string_view name = arg.substr(0, arg.find('='));
    auto row = std::ranges::find(kOptions, name, &OptionRow::name);
    // A known name still has to begin with "--". Other arguments are noted, not refused: "-x"
    // becomes "unknown option -x" and "foo" becomes "unexpected argument foo".
    if (row == kOptions.end() || !arg.starts_with("--")) {
      unknown.push_back(arg.starts_with('-') ? "unknown option " + std::string(arg)
                                             : "unexpected argument " + std::string(arg));
      continue;
    }
    std::optional<std::string> value;
    // A name shorter than the argument means an '=' was present: "--help=1" fails here, and
    // "--install=" reaches the empty-value check below.
    if (name.size() < arg.size()) {
      if (!row->takes_value) return std::unexpected(std::string(name) + " takes no value");
      value = std::string(arg.substr(name.size() + 1));
    } else if (row->takes_value) {
      // The following argument is consumed whatever it looks like, so "--install --help" takes
      // "--help" as the package.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return std::unexpected(std::string(name) + " needs a value");
      }
      value = args[++i];
    }
    // When the row takes a value, one of the two branches above has always set it by this point.
    if (row->takes_value && value->empty()) {
      return std::unexpected(std::string(name) + " needs a value");
    }
    switch (row->option) {
      case Option::autostart:
        autostart = true;
        break;
      case Option::install:
        // Other flags may repeat with no effect; a second package is refused.
        if (package) return std::unexpected(std::string("--install is given twice"));
        package = std::move(value);
        break;
      case Option::uninstall:
        uninstall = true;
        break;
      case Option::purge:
        purge = true;
        break;
      case Option::help:
        help = true;
        break;
      case Option::version:
        version = true;
        break;
    }
  }
  LaunchOptions options;
  if (help || version) {
    // When both are given, --help wins.
    options.request = help ? LaunchRequest::help : LaunchRequest::version;
    return options;
  }
  // An install or uninstall does only what it was asked, so it takes nothing it doesn't know.
  if ((package || uninstall) && !unknown.empty()) return std::unexpected(unknown.front());
  // A start counts as running when it has --autostart or at least one link.
  const bool runs = autostart || links > 0;
  if (package && (uninstall || runs || purge)) {
    return std::unexpected(std::string("--install goes alone with its package"));
  }
  if (uninstall && runs) return std::unexpected(std::string("--uninstall goes alone"));
  if (purge && !uninstall) return std::unexpected(std::string("--purge goes with --uninstall"));
  if (package) {
    options.request = LaunchRequest::install;
    options.package = std::move(package);
  }
  if (uninstall) {
    options.request = LaunchRequest::uninstall;
    options.purge = purge;
  }
  // Only a run can reach this with ignored arguments, because an install or uninstall with any was
  // refused above.
  options.ignored = std::move(unknown);
  return options;
}

std::string usage_text() {
  return "Usage: kelpa-timer [--autostart] [kelpa://LINK...]\n"
         "       kelpa-timer --install PACKAGE\n"
         "       kelpa-timer --uninstall [--purge]\n"
         "\n"
         "Kelpa Timer keeps your Kelpa timer in the system tray. Launched again while it runs,\n"
         "it opens the main window, or the kelpa:// link it was given.\n"
         "\n"
         "  --autostart        start as at login, without the main window\n"
         "  --install PACKAGE  install this package (.tar.gz) for you alone, and end\n"
         "  --uninstall        quit Kelpa Timer and remove your own install of it: the program,\n"
         "                     its menu entry, icons, link handler and open-at-login entry; your\n"
         "                     sign-in and settings stay\n"
         "  --purge            with --uninstall: remove the sign-in, the settings and the web\n"
         "                     data as well\n"
         "  --help             show this text and end\n"
         "  --version          show the version and end\n";
}

std::string version_text() {
  return std::string(app::kProductName) + " " + std::string(app::kVersion) + "\n";
}

}  // namespace kelpa::startup
