// tests/support/child.h: runs a piece of a test in a forked child process, so
// that code which ends the process (reports, signals, the normal end) can be
// watched from outside: its exit status or signal and the exact bytes it wrote
// to its standard output and error.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace varnel::testing {

struct ChildResult {
  int exit_code = -1;  // exit status, or -1 when a signal ended the child
  int signal = 0;      // the signal that ended the child, or 0
  std::string out;     // bytes written to descriptor 1
  std::string err;     // bytes written to descriptor 2
};

struct ChildOptions {
  std::optional<uid_t> user;  // run `body` as this uid (and gid) when set
  std::string input;          // fed to descriptor 0, which is then closed
};

// The status a child ends with when `body` returns instead of ending it.
inline constexpr int kBodyReturned = 120;

// Forks; the child gets pipes as descriptors 0, 1 and 2, runs `body` and ends
// with kBodyReturned if `body` returns. Waits for the child and collects.
ChildResult run_in_child(const std::function<void()>& body, const ChildOptions& options = {});

}  // namespace varnel::testing
