// Loaded into the program with LD_PRELOAD, it makes the folder named by an environment variable
// behave as the homes users have, where a test can't mount them: KELPA_SHIM_READ_ONLY=<folder>
// makes nothing below it (a disk remounted read-only, a live system), KELPA_SHIM_FIXED_MODES=
// <folder> gives every folder made below it mode 0755 whatever was asked (CIFS's dir_mode,
// FAT, NTFS), and KELPA_SHIM_SLOW_SETTINGS_MS=<ms> holds each replacement of a settings.json
// that long (a slow disk).

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

bool below(const char* variable, const char* path) {
  const char* folder = std::getenv(variable);
  if (folder == nullptr || folder[0] == '\0' || path == nullptr) return false;
  const std::string_view root(folder), candidate(path);
  return candidate.starts_with(root) &&
         (candidate.size() == root.size() || candidate[root.size()] == '/');
}

}  // namespace

extern "C" int mkdir(const char* path, mode_t mode) {
  using Mkdir = int (*)(const char*, mode_t);
  static const auto real = reinterpret_cast<Mkdir>(dlsym(RTLD_NEXT, "mkdir"));
  if (below("KELPA_SHIM_READ_ONLY", path)) {
    struct stat info {};
    errno = stat(path, &info) == 0 ? EEXIST : EROFS;
    return -1;
  }
  const int made = real(path, mode);
  if (made == 0 && below("KELPA_SHIM_FIXED_MODES", path)) chmod(path, 0755);
  return made;
}

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (const char* ms = std::getenv("KELPA_SHIM_SLOW_SETTINGS_MS");
      ms != nullptr && std::string_view(to).ends_with("/settings.json")) {
    usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
  }
  return real(from, to);
}
