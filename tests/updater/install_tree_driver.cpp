// The install tree as a process of its own, so that a test can preload the rename shim and kill
// it at any rename.
//   install_tree_driver install <root> <package.tar.gz>
//   install_tree_driver start <root>      what a start does to the tree: mend it
#include <cstdio>
#include <string_view>

#include "updater/install_tree.hpp"
#include "updater/per_user_install.hpp"
#include "util/posix.hpp"

int main(int argc, char** argv) {
  namespace updater = kelpa::updater;
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "install" && argc == 4) {
    auto bytes = kelpa::util::read_whole_file(argv[3]);
    if (!bytes) {
      std::fprintf(stderr, "%s\n", bytes.error().text.c_str());
      return 1;
    }
    updater::PerUserInstall install{argv[2], "linux", "x86_64", nullptr};
    auto installed = updater::install_per_user(install, *bytes, std::nullopt);
    if (!installed) {
      std::fprintf(stderr, "%s\n", installed.error().c_str());
      return 1;
    }
    return 0;
  }
  if (command == "start" && argc == 3) {
    updater::mend_install_tree(argv[2], "");
    return 0;
  }
  std::fprintf(stderr, "usage: install_tree_driver install <root> <package> | start <root>\n");
  return 2;
}
