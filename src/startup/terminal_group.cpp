#include "startup/terminal_group.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

namespace kelpa::startup {
namespace {

pid_t g_program = 0;  // the relay's: whom it hands signals to

// The relay, in the terminal's foreground group, until the program ends.
[[noreturn]] void relay_signals_to(pid_t program) {
  g_program = program;
  // Gone with the program, even when it is killed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != program) _exit(0);
  prctl(PR_SET_NAME, "kelpa-timer-tty");
  struct sigaction relay {};
  relay.sa_handler = [](int signal_number) { kill(g_program, signal_number); };
  sigemptyset(&relay.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaction(signal_number, &relay, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Stopping the relay would stop nothing of the program's.
  for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(signal_number, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (;;) pause();
}

// Moves the program to a group of its own; false when it stayed where it was.
bool leave_the_group(pid_t program) {
  // Not the group's leader: a group named by its own id.
  if (getpgrp() != program) return setpgid(0, 0) == 0;
  // Its leader: a new group, opened by a child that leaves at once (the group lasts while the
  // program is in it).
  const pid_t opener = fork();
  if (opener < 0) return false;
  if (opener == 0) {
    setpgid(0, 0);
    pause();
    _exit(0);
  }
  // Both sides set it, so that neither waits for the other.
  const bool moved = setpgid(opener, opener) == 0 && setpgid(0, opener) == 0;
  kill(opener, SIGKILL);
  waitpid(opener, nullptr, 0);
  return moved;
}

}  // namespace

void keep_helpers_out_of_the_terminal_group() {
  const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return;
  const pid_t foreground = tcgetpgrp(terminal);
  close(terminal);
  const pid_t program = getpid();
  if (foreground < 0 || foreground != getpgrp() || getsid(0) == program) return;
  const pid_t relay = fork();
  if (relay < 0) return;
  if (relay == 0) relay_signals_to(program);
  if (!leave_the_group(program)) {
    kill(relay, SIGKILL);
    waitpid(relay, nullptr, 0);
    return;
  }
  // Out of the foreground group, its writes to the terminal go on even where it stops
  // background jobs that write.
  signal(SIGTTOU, SIG_IGN);
}

}  // namespace kelpa::startup
