// tests/support/program.h: runs a built program as a child process, with its
// standard input fed from a string and its output and error collected, in a
// chosen working directory, optionally as an unprivileged user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

struct ProgramResult {
  std::string out;      // standard output bytes
  std::string err;      // standard error bytes
  int exit_code = -1;   // exit status, or -1 when ended by a signal
  int signal = 0;       // the signal that ended it, or 0
};

struct ProgramOptions {
  std::string cwd;                 // working directory; empty: the current one
  // Run as this uid (and gid) when set, from a copy of the program that the
  // user can reach wherever the build tree lies.
  std::optional<uid_t> user;
  bool close_stdin = false;        // start with descriptor 0 closed
  // No file may grow past this many bytes when set. The signal that the
  // system sends at a write past the limit is at its default action, as a
  // shell's limit leaves it.
  std::optional<std::uint64_t> file_size_limit;
  std::vector<std::string> args;   // command-line arguments after the name
  // The program is ended by SIGALRM after this many seconds when set, so a
  // run that waits for ever cannot stop the tests.
  std::optional<unsigned> time_limit;
};

// Runs `path` with `input` on standard input (closed after the last byte).
ProgramResult run_program(const std::string& path, std::string_view input,
                          const ProgramOptions& options = {});

// A running program whose standard input is written piece by piece, so that a
// test can answer each prompt only after it has arrived.
class Conversation {
 public:
  Conversation(const std::string& path, const std::string& cwd);
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Reads standard output until it holds `text` after what earlier waits
  // consumed; false when the program ends or the time runs out first.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  void send(std::string_view bytes);
  // Closes standard input, collects the rest and waits for the end.
  ProgramResult finish();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_;
  std::size_t seen_ = 0;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// A fresh directory below the test temporary directory, open to every user.
std::string make_temp_dir(std::string_view hint);

}  // namespace varnel::testing
