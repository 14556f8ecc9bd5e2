// tests/support/program.cc: running a built program with its answers.
#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace varnel::testing {
namespace {

// Reads errno when it throws, so call it directly after the system call it reports on.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

struct Pipes {
  int in[2], out[2], err[2];
};

// A copy of the program at `path` in a fresh directory that every user may
// enter, made once per program: a run as another user must reach what it
// runs, and the build tree may lie in a directory only its owner can enter.
const std::string& reachable_copy(const std::string& path) {
  // Kept for the life of the test process and keyed by the path as given, so each program is
  // copied only once.
  static std::map<std::string, std::string> copies;
  if (const auto known = copies.find(path); known != copies.end()) return known->second;
  std::string dir = ::testing::TempDir() + "varnel-program-XXXXXX";
  check(mkdtemp(dir.data()) != nullptr, "mkdtemp");
  check(chmod(dir.c_str(), 0755) == 0, "chmod");
  const std::string copy = dir + "/" + std::filesystem::path(path).filename().string();
  std::filesystem::copy_file(path, copy);
  check(chmod(copy.c_str(), 0755) == 0, "chmod");
  return copies.emplace(path, copy).first->second;
}

// In the child, the pipe ends are duplicated onto 0, 1 and 2 and all six originals closed, so end
// of file reaches each side once the other closes its end. Setup failures exit 126 and a failed
// execv exits 127. The group is set before the user because dropping the user id first would take
// away the right to change the group.
pid_t spawn(const std::string& given_path, const ProgramOptions& options, Pipes& p) {
  const std::string& path = options.user ? reachable_copy(given_path) : given_path;
  check(pipe(p.in) == 0 && pipe(p.out) == 0 && pipe(p.err) == 0, "pipe");
  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    dup2(p.in[0], 0);
    dup2(p.out[1], 1);
    dup2(p.err[1], 2);
    for (int fd : {p.in[0], p.in[1], p.out[0], p.out[1], p.err[0], p.err[1]}) close(fd);
    // Comes after dup2 so that descriptor 0 really ends up closed.
    if (options.close_stdin) close(0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) _exit(126);
    if (options.file_size_limit) {
      // As a shell's limit leaves it: the signal of a file grown too large at
      // its default action, which ends a program that does not set it aside.
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // A pending alarm survives execv, so the new program receives SIGALRM, whose default action
    // ends it.
    if (options.time_limit) alarm(*options.time_limit);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // The parent keeps only its own ends: the write end of stdin and the read ends of stdout and
  // stderr.
  close(p.in[0]);
  close(p.out[1]);
  close(p.err[1]);
  return pid;
}

// Retries when interrupted. If the status shows neither an exit nor a signal, the -1 and 0
// defaults remain.
void wait_result(pid_t pid, ProgramResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Moves bytes from the readable descriptors into their strings until both
// reach end of file, writing `input` meanwhile.
void pump(int in, std::string_view input, int out, std::string& out_text, int err,
          std::string& err_text) {
  // Empty input closes stdin at once, so the child sees end of file. Polling for input writability
  // together with both outputs lets a child that fills an output pipe keep running while input is
  // still being sent.
  std::size_t sent = 0;
  if (input.empty() && in >= 0) {
    close(in);
    in = -1;
  }
  char buffer[65536];
  while (out >= 0 || err >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out >= 0) fds[n++] = {out, POLLIN, 0};
    if (err >= 0) fds[n++] = {err, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in) {
        // Any write error, such as EPIPE from a child that closed its input, ends the input side.
        const ssize_t w = write(in, input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        if (w < 0 || sent == input.size()) {
          close(in);
          in = -1;
        }
        continue;
      }
      // A hang-up also sets revents; read() then returns 0 and the descriptor is closed. A read
      // error other than EINTR closes it too.
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      std::string& text = fds[i].fd == out ? out_text : err_text;
      if (r > 0) {
        text.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out ? out : err) = -1;
      }
    }
  }
  if (in >= 0) close(in);
}

}  // namespace

// Output is drained before waiting, so a child blocked on a full pipe can still finish.
ProgramResult run_program(const std::string& path, std::string_view input,
                          const ProgramOptions& options) {
  // A program that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  Pipes p{};
  ProgramResult result;
  const pid_t pid = spawn(path, options, p);
  pump(p.in[1], input, p.out[0], result.out, p.err[0], result.err);
  wait_result(pid, result);
  return result;
}

// Spawns with default options apart from the directory (no user, limits or alarm) and keeps all
// three pipe ends for wait_for(), send() and finish().
Conversation::Conversation(const std::string& path, const std::string& cwd) {
  signal(SIGPIPE, SIG_IGN);
  Pipes p{};
  ProgramOptions options;
  options.cwd = cwd;
  pid_ = spawn(path, options, p);
  in_ = p.in[1];
  out_ = p.out[0];
  err_ = p.err[0];
}

// When finish() has not run, kills and reaps the child so it does not remain as a zombie.
Conversation::~Conversation() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    ProgramResult ignored;
    wait_result(pid_, ignored);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

// Each search starts at `seen_` and a match moves it past the text, so repeated waits find
// successive occurrences. A poll timeout or interruption loops back and recomputes the time left.
// End of file or a read error closes stdout and returns false.
bool Conversation::wait_for(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t at = out_text_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t r = read(out_, buffer, sizeof buffer);
    if (r <= 0) {
      close(out_);
      out_ = -1;
      return false;
    }
    out_text_.append(buffer, static_cast<std::size_t>(r));
  }
}

// Blocks until every byte is written, and stops silently on a write error, such as after the
// program has exited.
void Conversation::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = write(in_, bytes.data(), bytes.size());
    if (w <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
}

// Starts from the output wait_for() already read. pump() with empty input closes stdin first.
// Resetting the descriptors and pid keeps the destructor from closing or killing again.
ProgramResult Conversation::finish() {
  ProgramResult result;
  result.out = out_text_;
  pump(in_, {}, out_, result.out, err_, result.err);
  in_ = out_ = err_ = -1;
  wait_result(pid_, result);
  pid_ = -1;
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// mkdtemp makes the directory 0700; widening it to 0777 lets a program run as another user write
// there.
std::string make_temp_dir(std::string_view hint) {
  std::string pattern = ::testing::TempDir() + "varnel-" + std::string(hint) + "-XXXXXX";
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  chmod(pattern.c_str(), 0777);
  return pattern;
}

}  // namespace varnel::testing
