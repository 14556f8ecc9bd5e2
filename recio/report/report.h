// recio/report/report.h: run-time error reports, the bottom of recio. A
// report is a location line (when the failure has a place), then the error
// label and the message, written unbuffered to descriptor 2 in one write,
// never through a unit; then the run ends with the report's exit status.
// Nothing here knows units, statements or threads: the caller hands down the
// place and the unit's file name, and the layer that owns the run installs
// its RunEnding at start-up. None of the reports returns, and none
// allocates (memory may be what ran out). A report that starts while
// another is under way ends in the nested-failure abort.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "recio/report/location.h"

namespace recio {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitOsError = 1;       // the system refused a resource
inline constexpr int kExitRuntimeError = 2;  // failed check or I/O statement
inline constexpr int kExitInternalError = 3; // broken invariant inside recio

// The error label that leads the message line of every run-time error report.
inline constexpr char kErrorLabel[] = "Runtime error: ";

// The place a report names: the statement's context and, for a connected
// unit with a name, that name (its trailing blanks dropped by the caller).
// The location line shows the name up to its first NUL character, as the
// system saw the path.
struct Locus {
  StatementContext context;
  std::string_view file_name;  // empty: the "(unit = N)" form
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

// The default text of a kind; for kOs, strerror(errno).
const char* translate_error(ErrorKind kind);

// How a run ends, installed by the layer that owns the run. `quiet` stops
// all work that other threads do for the run; it is called before a report
// is written, so that nothing reaches a file after the report. `finish`
// flushes and closes what the run holds and ends the process with the
// status. Without one (a program that never started a run) nothing is
// stopped or closed and the process simply exits.
struct RunEnding {
  void (*quiet)() = nullptr;
  void (*finish)(int status) = nullptr;  // does not return
};
void set_run_ending(const RunEnding& ending);
// Makes reports possible again after a run that ended in this process
// without ending it (the exit call of the system-call table returned).
void clear_report_guard();

// An input/output statement failed. A null `message` takes the kind's
// default text (for kOs: strerror(errno) as it was at the call). The message
// is written as it is, not as a format. Exit status 2.
[[noreturn]] void generate_error(const Locus& locus, ErrorKind kind, const char* message = nullptr);
// The same with a message in pieces, written one after the other (for texts
// that quote a file name and must not be put together in memory).
[[noreturn]] void generate_error(const Locus& locus, ErrorKind kind,
                                 std::initializer_list<std::string_view> message);
// A failed check: the location line "At line N of file S" when `where` is
// given, then the label and the printf-style message. Exit status 2.
[[noreturn]] void report_failed_check(const Location* where, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void vreport_failed_check(const Location* where, const char* format, va_list values);
// The system refused a resource: "Operating system error: " strerror(errno),
// then `message`. No location line. Exit status 1.
[[noreturn]] void os_error(const char* message);
// A state that correct use cannot reach. Exit status 3.
[[noreturn]] void internal_error(const Locus* locus, const char* message);
[[noreturn]] void internal_error(const char* message);
// The two lines generate_error() writes for a failure at `locus` with
// `message`, as text, for programs that show a report without ending the
// run. Allocates: never used on a report's own path.
std::string report_text(const Locus& locus, std::string_view message);

// The normal end: writes `text` (when given) and a line feed, then ends the
// run with status 0.
[[noreturn]] void stop_string(const char* text, std::size_t length);

}  // namespace recio
