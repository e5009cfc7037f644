/*
 * Starts the fake service program as a child process with --demo and reads its origin from the
 * first line of its standard output. It then checks two answers through that origin, stops the
 * child with SIGTERM, and expects a normal exit with status 0.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "support/fake_service/tests/sign_in_steps.hpp"

namespace kelpa::fake_service {
namespace {

using testing::PlainClient;

// What `make run` relies on: the origin on the first line, then a demo day that answers until
// killed.
TEST(FakeServiceProgram, PrintsItsOriginAndServesTheDemoDay) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, standard output is sent into the pipe; _exit(127) is reached only if execl
  // fails.
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(KELPA_FAKE_SERVICE_EXE, KELPA_FAKE_SERVICE_EXE, "--demo", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  char first[256] = {};
  const bool got_line = std::fgets(first, sizeof first, lines) != nullptr;
  std::string origin = first;
  if (!origin.empty() && origin.back() == '\n') origin.pop_back();

  if (got_line && std::regex_match(origin, std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) {
    PlainClient client(origin);
    const auto health = client.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const auto anonymous = client.Get("/api/v1/timer");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
  } else {
    // ADD_FAILURE rather than an assertion, so the test goes on to kill and reap the child below.
    ADD_FAILURE() << "first line: " << origin;
  }
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::fclose(lines);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kelpa::fake_service
