// recio/sys/platform.h: what a run needs of the platform beyond the
// system-call table: the standard streams' mode, the file size limit's
// signal, the report's own write, the machine's memory, the call stack, the
// default action of a signal and the console window. One interface that
// each platform's folder implements in full (recio/sys/posix/,
// recio/sys/windows/); callers name it, platform::..., and no test replaces
// it, as tests replace the table's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace recio::platform {

// Before the first statement: the standard output and error descriptors
// pass their bytes untranslated (standard input keeps its mode).
void prepare_standard_streams();
// Before the first statement: a write past a limit on the size of a file
// fails (EFBIG), to be reported as any failed write is, instead of ending the
// process by a signal. Nothing where the system has no such limit.
void let_file_size_limit_fail_writes();
// One write to descriptor 2, past the table, so that a test that makes the
// table's writes fail still sees the report; its result is of no use, a
// report has nowhere else to go. Safe in a signal handler.
void write_to_standard_error(const void* data, std::size_t n);
// Makes `fd` pass its bytes untranslated.
void set_untranslated(int fd);
// The machine's physical memory in bytes; 0 when it is not known.
std::uint64_t physical_memory_bytes();
// Whether advise_memory(kPopulate) can ever be granted here; without it no
// thread is started to ask.
bool pages_can_be_populated();
// Up to `most` code addresses of the call stack, innermost first; the count.
// Safe in a signal handler once warm_up_call_stack() has run.
int call_stack(void** frames, int most);
void warm_up_call_stack();
// Restores the default action of `signal_number`, lets it through and
// raises it.
void raise_with_default_action(int signal_number);
// The signals by which a run is asked from outside to stop, those of them
// this system has: an interrupt from the terminal, a request to end, the
// terminal gone, a quit from the terminal (Ctrl-Break on Windows).
std::span<const int> stop_signals();

// Whether the process is alone on the console window that its standard
// input and output are, so that the window closes as the process ends and
// takes the run's last lines with it (a program started from Windows'
// Explorer). Never where the console is shared with a shell or another
// program, where those streams are no console, or on a system without such
// windows.
bool console_closes_with_the_run();
// Shows `note` (when not empty) and asks for Enter on the console, then
// waits for a line there. Allocates nothing.
void wait_for_enter(std::string_view note);

}  // namespace recio::platform
