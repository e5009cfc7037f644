// Preloaded into the install tree's driver: stands in for a file system without rename flags,
// and ends the process at a chosen rename as a kill would.
//   KELPA_RENAME_FLAGS=none         every renameat2 flag answers EINVAL (NFS, FUSE without
//                                   rename2)
//   KELPA_RENAME_FLAGS=no-exchange  RENAME_NOREPLACE works, RENAME_EXCHANGE answers EINVAL
//   KELPA_KILL_AT_RENAME=<n>        SIGKILL just before the n-th rename that would go ahead
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void count_rename() {
  static std::atomic<long> renames = 0;
  const char* kill_at = std::getenv("KELPA_KILL_AT_RENAME");
  if (kill_at != nullptr && ++renames == std::atol(kill_at)) std::raise(SIGKILL);
}

bool refused(unsigned int flags) {
  const char* refuse = std::getenv("KELPA_RENAME_FLAGS");
  if (refuse == nullptr || flags == 0) return false;
  if (std::string_view(refuse) == "none") return true;
  return std::string_view(refuse) == "no-exchange" && (flags & RENAME_EXCHANGE) != 0;
}

template <class Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned int flags) noexcept {
  if (refused(flags)) {
    errno = EINVAL;
    return -1;
  }
  count_rename();
  return next<int(int, const char*, int, const char*, unsigned int)>("renameat2")(
      old_dir, old_path, new_dir, new_path, flags);
}

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) noexcept {
  count_rename();
  return next<int(int, const char*, int, const char*)>("renameat")(old_dir, old_path, new_dir,
                                                                   new_path);
}

int rename(const char* old_path, const char* new_path) noexcept {
  count_rename();
  return next<int(const char*, const char*)>("rename")(old_path, new_path);
}

}  // extern "C"
