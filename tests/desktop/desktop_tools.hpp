#pragma once
// Small tools the whole-program tests share: a command's output, and waiting for a condition.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace kelpa::desktop_tests {

// Output of a command line (the X tools), trailing newlines removed.
inline std::string run_tool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Polls `done` until it holds or `limit` has passed; the last answer is the result.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace kelpa::desktop_tests
