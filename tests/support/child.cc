// tests/support/child.cc: running a piece of a test in a child process.
#include "tests/support/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace varnel::testing {

ChildResult run_in_child(const std::function<void()>& body, const ChildOptions& options) {
  // Ignoring SIGPIPE makes a write to a child that has closed its standard input fail with an
  // error instead of ending the test process; the loop then stops feeding it.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  ChildResult result;
  // If a pipe or the fork fails, the default result comes back: exit_code -1, signal 0 and no
  // output.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // After the dup2 calls only descriptors 0, 1 and 2 stay open, so the parent's reads see end of
    // file once the child closes them.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The group is set before the user, and a failure of either ends the child with status 126.
    if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) _exit(126);
    body();
    _exit(kBodyReturned);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);

  int to_child = in[1];
  std::size_t sent = 0;
  // With no input, standard input is closed at once, so a reading child sees end of file.
  if (options.input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_out = out[0], from_err = err[0];
  char buffer[65536];
  // One poll serves both reads and the input write, so neither side blocks on a full pipe; the
  // loop ends when both output pipes are closed.
  while (from_out >= 0 || from_err >= 0) {
    pollfd fds[3];
    int n = 0;
    if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
    if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t w =
            write(to_child, options.input.data() + sent, options.input.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        if (w < 0 || sent == options.input.size()) {
          close(to_child);
          to_child = -1;
        }
        continue;
      }
      const bool is_out = fds[i].fd == from_out;
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (is_out ? from_out : from_err) = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace varnel::testing
