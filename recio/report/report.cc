#include "recio/report/report.h"

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recio/units/units.h"
#include "recio/format/write_statement.h"

namespace recio {
namespace {

constexpr std::size_t kPieceSize = 512;  // longest formatted piece is one less
constexpr int kMaxFrames = 64;

// Set by the first report; a report that finds it set aborts instead.
volatile std::sig_atomic_t report_under_way = 0;
// Set while the fatal-signal handler runs.
volatile std::sig_atomic_t handler_running = 0;
// Called at the end of a run in place of ending the process; null: none.
EndHook end_hook = nullptr;

// One unbuffered write of a whole piece; its result is of no use here.
void put(const char* text, std::size_t n) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, n);
  (void)ignored;
}
void put(const char* text) { put(text, std::strlen(text)); }

// Formats one piece into a stack buffer (longer text is cut) and writes it.
void vput_formatted(const char* format, va_list values) {
  char piece[kPieceSize];
  const int n = std::vsnprintf(piece, sizeof piece, format, values);
  if (n <= 0) return;
  put(piece, std::min(static_cast<std::size_t>(n), sizeof piece - 1));
}

__attribute__((format(printf, 1, 2))) void put_formatted(const char* format, ...) {
  va_list values;
  va_start(values, format);
  vput_formatted(format, values);
  va_end(values);
}

// Writes "#n  0xaddr\n" without the C library's formatter, which a signal
// handler must not rely on.
void put_frame(int number, const void* address) {
  char line[48];
  char* end = line + sizeof line;
  char* p = end;
  *--p = '\n';
  auto value = reinterpret_cast<std::uintptr_t>(address);
  do {
    *--p = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  *--p = 'x';
  *--p = '0';
  *--p = ' ';
  *--p = ' ';
  auto n = static_cast<unsigned>(number);
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  *--p = '#';
  put(p, static_cast<std::size_t>(end - p));
}

// Claims the report guard, or ends in the nested-failure abort.
void enter_report() {
  if (report_under_way) sys_abort();
  report_under_way = 1;
}

// The orderly end: connected units are closed, then the process exits.
[[noreturn]] void end_run(int status) {
  close_all_units();
  if (end_hook != nullptr) end_hook(status);
  std::exit(status);
}

struct SignalText {
  int number;
  const char* name;
  const char* description;
};
constexpr SignalText kSignalTexts[] = {
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "Floating-point exception - erroneous arithmetic operation"},
    {SIGSEGV, "SIGSEGV", "Segmentation fault - invalid memory reference"},
    {SIGABRT, "SIGABRT", "Process abort signal"},
};

// Restores the default action of `signal_number`, lets it through and raises it.
void raise_default(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
}

}  // namespace

namespace {

// A failed check: its location line (when it has a place), then the label and
// the formatted message.
[[noreturn]] void check_failed(const char* location, const char* format, va_list values) {
  enter_report();
  if (location != nullptr) {
    put(location);
    put("\n");
  }
  put(kErrorLabel);
  vput_formatted(format, values);
  put("\n");
  end_run(kExitRuntimeError);
}

}  // namespace

void runtime_error_at(const char* location, const char* format, ...) {
  va_list values;
  va_start(values, format);
  check_failed(location, format, values);
}

void runtime_error(const char* format, ...) {
  va_list values;
  va_start(values, format);
  check_failed(nullptr, format, values);
}

void generate_error(const StatementContext& context, ErrorKind kind, const char* message) {
  if (message == nullptr) message = translate_error(kind);
  enter_report();
  show_locus(context);
  put(kErrorLabel);
  put(message);
  put("\n");
  end_run(kExitRuntimeError);
}

void os_error(const char* message) {
  const char* description = std::strerror(errno);
  enter_report();
  put("Operating system error: ");
  put(description);
  put("\n");
  put(message);
  put("\n");
  end_run(kExitOsError);
}

void internal_error(const StatementContext* context, const char* message) {
  enter_report();
  if (context != nullptr) show_locus(*context);
  put("Internal Error: ");
  put(message);
  put("\n");
  end_run(kExitInternalError);
}

void stop_string(const char* text, std::size_t length) {
  if (text != nullptr) {
    put(text, length);
    put("\n");
  }
  end_run(kExitNormal);
}

void show_locus(const StatementContext& context) {
  if (context.where.source == nullptr) return;
  if (context.unit <= 0) {
    put_formatted("At line %d of file %s\n", context.where.line, context.where.source);
    return;
  }
  const std::string name = unit_file_name(context.unit);
  if (name.empty()) {
    put_formatted("At line %d of file %s (unit = %d)\n", context.where.line,
                  context.where.source, context.unit);
  } else {
    put_formatted("At line %d of file %s (unit = %d, file = '%s')\n", context.where.line,
                  context.where.source, context.unit, name.c_str());
  }
}

const char* translate_error(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kEndOfRecord: return "End of record";
    case ErrorKind::kEndOfFile: return "End of file";
    case ErrorKind::kOs: return std::strerror(errno);
    case ErrorKind::kAlreadyOpen: return "File already opened in another unit";
    case ErrorKind::kFormat: return "FORMAT error";
    case ErrorKind::kDirection: return "Cannot perform this I/O operation in this direction";
    case ErrorKind::kBadMarker: return "Corrupt unformatted sequential file";
    case ErrorKind::kBadValue: return "Bad value during read";
    case ErrorKind::kShortRecord: return "I/O past end of record on unformatted file";
    case ErrorKind::kCutShort: return "Unformatted file structure has been corrupted";
  }
  return "Unknown error";
}

void sys_abort() {
  put("\nProgram aborted. Backtrace:\n");
  backtrace();
  if (end_hook != nullptr) end_hook(kEndAborted);
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void backtrace() {
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) put_frame(i, frames[i]);
}

void backtrace_handler(int signal_number) {
  if (handler_running) {
    raise_default(signal_number);
    return;
  }
  handler_running = 1;
  const SignalText* text = nullptr;
  for (const SignalText& t : kSignalTexts) {
    if (t.number == signal_number) text = &t;
  }
  // The line is put together by hand: the C library's formatter is not
  // safe to call from a signal handler.
  char line[kPieceSize];
  std::size_t n = 0;
  const auto append = [&](const char* text) {
    while (*text != '\0' && n < sizeof line) line[n++] = *text++;
  };
  append("\nProgram received signal ");
  if (text != nullptr) {
    append(text->name);
    append(": ");
    append(text->description);
  } else {
    char digits[12];
    char* p = digits + sizeof digits;
    *--p = '\0';
    auto value = static_cast<unsigned>(signal_number);
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    append(p);
  }
  append(".\n");
  put(line, n);
  put("\nBacktrace for this error:\n");
  backtrace();
  raise_default(signal_number);
}

void install_signal_handlers() {
  // The first call of the frame walker loads what it needs; doing it here
  // keeps that work out of a handler.
  void* warm_up[1];
  (void)::backtrace(warm_up, 1);
  if (end_hook != nullptr) return;
  for (const SignalText& t : kSignalTexts) std::signal(t.number, backtrace_handler);
}

void set_end_hook(EndHook hook) { end_hook = hook; }

void reset_after_run() {
  abandon_read_statement();
  abandon_binary_statement();
  write_statement() = WriteStatement{};
  close_all_units();
  report_under_way = 0;
}

}  // namespace recio
