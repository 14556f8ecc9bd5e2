// recio/run.h: the run as the program sees it: its start, the failed checks
// the program reports itself, and its normal end. The run owns the order in
// which every run ends, whether normally or by a report: first the worker
// threads that build lines ahead are stopped and joined, then the report (if
// any) is written, then the units are flushed and closed, and the process
// exits with the status. Lower layers reach that order only through the
// RunEnding that start_run() hands to the report (recio/report/report.h).
#pragma once

#include <string_view>

#include "recio/report/location.h"

namespace recio {

// Before the program's first statement: installs the run's end order and
// the fatal-signal handlers, sets aside the signal of a file grown past its
// size limit (the write fails and is reported instead), makes an unsatisfied
// operator new end in the operating-system error report, and connects the
// console units 5 (stdin), 6 (stdout) and 0 (stderr). A run that ended
// inside this process without ending it (a test's replaced exit call) leaves
// nothing behind for the next.
void start_run();

// A failed check of the program at `where`: "At line N of file S", then
// the error label and the printf-style message. Exit status 2.
[[noreturn]] void runtime_error_at(const Location& where, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A failed check without a place: no location line. Exit status 2.
[[noreturn]] void runtime_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A file the program makes and keeps only once it is whole (a table written
// beside its place): removed when the run ends before keep_file(path), by a
// report, any exit, or a signal that asks the run to stop (an interrupt, a
// request to end, a hang-up, a quit), after which the run still ends by that
// signal. A stop signal the run was started with ignored stays ignored.
// False, with nothing taken, for a name longer than a path may be or when
// four files are already taken.
bool remove_unless_kept(std::string_view path);
// The file at `path` is whole: it stays when the run ends.
void keep_file(std::string_view path);

// The normal end of the run: exit status 0, nothing printed. Where the
// console window closes as the run ends (a program started from Windows'
// Explorer), that window shows `note`, and every run's end there, report or
// not, waits for Enter before the window goes.
[[noreturn]] void end_run(std::string_view note = {});

}  // namespace recio
