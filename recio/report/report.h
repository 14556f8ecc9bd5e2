// recio/report/report.h: run-time error reports and the ways a run ends. Every report
// is written unbuffered to descriptor 2, never through a unit, and ends the
// process; none of these functions returns. A process-wide guard turns a
// report that starts while another is under way into the nested-failure abort.
// Exit statuses 0, 1, 2 and 3 close every connected unit first (failures of
// that closing are not reported); the abort and the fatal-signal path do not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recio {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitOsError = 1;       // the system refused a resource
inline constexpr int kExitRuntimeError = 2;  // failed check or I/O statement
inline constexpr int kExitInternalError = 3; // broken invariant inside recio

// The error label that leads the message line of every run-time error report.
inline constexpr char kErrorLabel[] = "Runtime error: ";

// Where a statement stands in the program, for its report's location line.
struct Location {
  const char* source = nullptr;  // source name; null: no location line
  int line = 0;                  // location number
};

// What a failing input/output statement tells the report.
struct StatementContext {
  int unit = 0;  // 0 or below: no unit in the location line
  Location where;
};

// Kinds of input/output failure. The number selects the default text.
enum class ErrorKind : int {
  kEndOfRecord = -2,    // "End of record"
  kEndOfFile = -1,      // "End of file"
  kOs = 5000,           // the system's description of errno
  kAlreadyOpen = 5004,  // "File already opened in another unit"
  kFormat = 5006,       // "FORMAT error"
  kDirection = 5007,    // always given its own text
  kBadMarker = 5009,    // "Corrupt unformatted sequential file"
  kBadValue = 5010,     // always given its own text
  kShortRecord = 5016,  // "I/O past end of record on unformatted file"
  kCutShort = 5017,     // "Unformatted file structure has been corrupted"
};

// A failed check that knows its place: `location` is the ready-made location
// line without its line feed; `format` is printf-style. Exit status 2.
[[noreturn]] void runtime_error_at(const char* location, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A failed check without a place: no location line. Exit status 2.
[[noreturn]] void runtime_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An input/output statement failed. A null `message` takes the kind's default
// text (for kOs: strerror(errno) at this moment). The message is written as it
// is, not as a format. Exit status 2.
[[noreturn]] void generate_error(const StatementContext& context, ErrorKind kind,
                                 const char* message = nullptr);
// The system refused a resource: "Operating system error: " strerror(errno),
// then `message`. No location line. Exit status 1.
[[noreturn]] void os_error(const char* message);
// A state that correct use cannot reach. Exit status 3.
[[noreturn]] void internal_error(const StatementContext* context, const char* message);
// The normal end: writes `text` (when given) and a line feed, then exits with 0.
[[noreturn]] void stop_string(const char* text, std::size_t length);

// Writes the location line of `context` (nothing without a source name).
void show_locus(const StatementContext& context);
// The default text of a kind; for kOs, strerror(errno).
const char* translate_error(ErrorKind kind);
// Nested failure: the abort heading and the call stack, then abort().
[[noreturn]] void sys_abort();
// Writes the call stack, innermost frame first, one "#n  0xaddr" line each.
void backtrace();
// Handler for SIGILL, SIGFPE, SIGSEGV and SIGABRT.
void backtrace_handler(int signal_number);
// Installs backtrace_handler for the four fatal signals; nothing while an
// end hook is set, so that a harness keeps its own handling of faults.
void install_signal_handlers();

// ---- Running the program more than once in one process (harnesses only) ----

// The status given to an end hook by the nested-failure abort.
inline constexpr int kEndAborted = -1;
// When set, the orderly end calls `hook` with the exit status after the units
// are closed, and the nested-failure abort calls it with kEndAborted after its
// report, each before ending the process. A hook that returns lets the process
// end as without it; a harness's hook throws, to get back to the harness.
// Null (the program's setting) removes the hook.
using EndHook = void (*)(int status);
void set_end_hook(EndHook hook);
// Makes the process ready for the next run after one that ended through the
// hook: clears the report guard, drops any statement left under way and
// closes every unit still connected (start_run() connects the console again).
void reset_after_run();

}  // namespace recio
