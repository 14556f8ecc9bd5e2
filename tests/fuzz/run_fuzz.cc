// Fuzz target: whole runs of the program, in-process. The input holds the
// operator's answers, the discretization file and the heads file, separated
// by two NUL bytes. The files are written as "d" and "h" into a scratch
// directory of this process, the answers become standard input, and the run
// goes from start-up to its end. What must hold: the run ends with status 0,
// 1 or 2; status 0 writes no report; every report has one of the known forms,
// with a location number of the program and the unit and file that belong to
// it, and no carriage return; nothing is written in the directory but the
// files that the answers name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "recio/input/free_form_read.h"
#include "recio/input/input.h"
#include "recio/report/report.h"
#include "tests/fuzz/harness.h"

namespace varnel::fuzz {
namespace {

// Inputs that ask for more than this are passed over: a larger grid, more
// stress periods or a longer year range spend the fuzzing time on filling and
// writing tables rather than on reading input. The size check and allocation
// failures are covered by the end-to-end limit tests.
constexpr std::int64_t kMaxCells = 1 << 20;
constexpr std::int64_t kMaxPeriods = 1 << 16;
constexpr std::int64_t kMaxYears = 1 << 16;
// Output beyond this many bytes fails as a full device would.
constexpr rlim_t kMaxFileBytes = 8 << 20;

std::string scratch;
int home = -1;

// Reads `text` as the program will, with the program's own reader: `lines`
// lines passed over, then `count` integers of one free-form statement. False
// when the reading fails, as the run then ends before the values matter.
bool peek_integers(const std::string& text, int lines, std::int32_t* values, int count) {
  MemoryStream stream(text, true);
  std::vector<char> buffer;
  std::size_t pos = 0, end = 0;
  for (int i = 0; i < lines; ++i) {
    recio::InputBuffer input(buffer, pos, end, stream);
    if (recio::read_line(input, nullptr, 0) != recio::LineStatus::kRead) return false;
    input.finish();
  }
  recio::InputBuffer input(buffer, pos, end, stream);
  recio::FreeFormReader reader(input);
  for (int i = 0; i < count; ++i) {
    if (!reader.read_integer(&values[i]).ok()) return false;
  }
  return true;
}

bool small_enough(const std::string& answers, const std::string& dis) {
  std::int32_t grid[6] = {};
  if (peek_integers(dis, 0, grid, 6)) {
    const std::int64_t rows = std::max(grid[1], 0), cols = std::max(grid[2], 0);
    if (rows * cols > kMaxCells || grid[3] > kMaxPeriods) return false;
  }
  std::int32_t years[2] = {};
  if (peek_integers(answers, 2, years, 2) && std::int64_t{years[1]} - years[0] >= kMaxYears) {
    return false;
  }
  return true;
}

void write_whole(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) violated("cannot write a scratch file", path);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) violated("cannot write a scratch file", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::map<std::string, std::string> directory_files() {
  std::map<std::string, std::string> files;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) violated("cannot list the scratch directory");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string content;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
      char piece[4096];
      std::size_t n;
      while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) content.append(piece, n);
      std::fclose(f);
    }
    files[name] = content;
  }
  ::closedir(dir);
  return files;
}

void empty_directory() {
  for (const auto& [name, content] : directory_files()) ::unlink(name.c_str());
}

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

// Every name that an answer line could give a file, cut to the lengths of
// the program's file name values (and, as a path, at a NUL byte).
std::set<std::string> names_in(std::string_view answers) {
  std::set<std::string> names;
  std::size_t from = 0;
  while (from <= answers.size()) {
    std::size_t end = answers.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = answers.size();
    const std::string_view line = answers.substr(from, end - from);
    for (const std::size_t length : {std::size_t{128}, std::size_t{200}}) {
      const std::string name = trimmed(line.substr(0, length));
      names.insert(name);
      // The system sees a name only up to its first NUL byte.
      const std::string path = name.substr(0, name.find('\0'));
      names.insert(path);
      names.insert(trimmed(path));
    }
    from = end + 1;
  }
  return names;
}

// The unit each location's statement uses; 0: none (the month check).
const std::map<int, int>& units_by_location() {
  static const std::map<int, int> table = {
      {87, 6},   {88, 6},   {89, 5},   {90, 11},  {94, 11},  {97, 6},   {110, 11}, {111, 11},
      {112, 11}, {113, 11}, {114, 11}, {116, 11}, {118, 11}, {120, 6},  {121, 5},  {123, 6},
      {124, 5},  {129, 6},  {130, 5},  {134, 6},  {136, 6},  {137, 6},  {138, 6},  {139, 6},
      {140, 6},  {141, 6},  {143, 6},  {144, 10}, {146, 6},  {148, 10}, {149, 10}, {150, 6},
      {153, 6},  {154, 5},  {156, 0},  {162, 10}, {163, 10}, {166, 6},  {176, 6},  {177, 11},
      {179, 11}, {183, 11}, {186, 11}};
  return table;
}

bool is_open(int line) { return line == 90 || line == 144 || line == 177; }

void check_report(int status, const std::string& report, const std::set<std::string>& names) {
  if (report.find('\r') != std::string::npos) violated("a report holds a carriage return", report);
  if (status == 0) {
    if (!report.empty()) violated("a normal end wrote to the error stream", report);
    return;
  }
  if (report.empty() || report.back() != '\n') violated("a report that does not end its line", report);
  if (status == recio::kExitOsError) {
    if (report.rfind("Operating system error: ", 0) != 0 ||
        (!report.ends_with("\nAllocation would exceed memory limit\n") &&
         !report.ends_with("\nMemory allocation failed\n"))) {
      violated("an operating-system error report of unknown form", report);
    }
    return;
  }
  if (status != recio::kExitRuntimeError) violated("a run ended with an unexpected status", report);
  if (report == std::string(recio::kErrorLabel) +
                    "Integer overflow when calculating the amount of memory to allocate\n") {
    return;
  }
  const std::size_t first_end = report.find('\n');
  const std::string first = report.substr(0, first_end);
  const std::string rest = report.substr(first_end + 1);
  if (rest.rfind(recio::kErrorLabel, 0) != 0) violated("a report without its message line", report);
  int line = 0;
  int consumed = 0;
  if (std::sscanf(first.c_str(), "At line %d of file varneldbf%n", &line, &consumed) != 1) {
    violated("a report without its location line", report);
  }
  const auto unit = units_by_location().find(line);
  if (unit == units_by_location().end()) violated("a report at an unknown location", report);
  const std::string tail = first.substr(static_cast<std::size_t>(consumed));
  if (unit->second == 0) {
    if (!tail.empty()) violated("the month check names a unit", report);
    return;
  }
  const std::string named = " (unit = " + std::to_string(unit->second) + ", file = '";
  if (tail == " (unit = " + std::to_string(unit->second) + ")") {
    if (!is_open(line)) violated("a unit without its file name outside OPEN", report);
    return;
  }
  if (tail.rfind(named, 0) != 0 || !tail.ends_with("')")) violated("a location line of unknown form", report);
  const std::string file = tail.substr(named.size(), tail.size() - named.size() - 2);
  if (unit->second == 5 && file != "stdin") violated("unit 5 is not stdin", report);
  if (unit->second == 6 && file != "stdout") violated("unit 6 is not stdout", report);
  if ((unit->second == 10 || unit->second == 11) && names.count(file) == 0) {
    violated("a location line names a file that no answer gave", report);
  }
}

// Descriptor `fd` replaced by `replacement` until destruction.
class Redirect {
 public:
  Redirect(int fd, int replacement) : fd_(fd), saved_(::dup(fd)) { ::dup2(replacement, fd); }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace varnel::fuzz;
  prepare_process();
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  scratch = std::string(base) + "/varnel-fuzz-" + std::to_string(::getpid());
  if (::mkdir(scratch.c_str(), 0700) != 0 && errno != EEXIST) violated("cannot make the scratch directory", scratch);
  home = ::open(".", O_RDONLY | O_DIRECTORY);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kMaxFileBytes, kMaxFileBytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::atexit([] {
    if (::chdir(scratch.c_str()) == 0) empty_directory();
    if (home >= 0 && ::fchdir(home) == 0) ::rmdir(scratch.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel::fuzz;
  Input in(data, size);
  const std::string_view separator("\0\0", 2);
  const std::string answers(in.until(separator));
  const std::string dis(in.until(separator));
  const std::string heads(in.rest());
  if (answers.find('/') != std::string::npos || !small_enough(answers, dis)) return 0;

  if (::chdir(scratch.c_str()) != 0) violated("cannot enter the scratch directory", scratch);
  empty_directory();
  write_whole("d", dis);
  write_whole("h", heads);
  const std::map<std::string, std::string> before = directory_files();

  const int answers_fd = memfd_create("varnel-fuzz-answers", 0);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (answers_fd < 0 || null_fd < 0) violated("cannot make the console");
  write_whole("/proc/self/fd/" + std::to_string(answers_fd), answers);
  int status = 0;
  std::string report;
  {
    Redirect input(STDIN_FILENO, answers_fd);
    Redirect output(STDOUT_FILENO, null_fd);
    StderrCapture capture;
    status = run_to_end([] { varnel::run_varnel(); });
    report = capture.text();
  }
  ::close(answers_fd);
  ::close(null_fd);
  if (status == kReturned) violated("the run returned instead of ending");

  const std::set<std::string> names = names_in(answers);
  check_report(status, report, names);
  for (const auto& [name, content] : directory_files()) {
    const auto was = before.find(name);
    if (names.count(name) == 0 && (was == before.end() || was->second != content)) {
      violated("the run wrote a file that no answer named", name);
    }
  }
  empty_directory();
  if (home >= 0 && ::fchdir(home) != 0) violated("cannot leave the scratch directory");
  return 0;
}
