#include <string_view>

#include "startup/self_update.hpp"
#include "startup/start_up.hpp"

int main(int argc, char** argv) {
  // The package's installer: `kelpa-timer --install <package.tar.gz>`.
  if (argc == 3 && std::string_view(argv[1]) == "--install") {
    return kelpa::startup::install_package_file(argv[2]);
  }
  kelpa::startup::run(argc, argv);
}
