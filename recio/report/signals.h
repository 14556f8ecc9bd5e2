// recio/report/signals.h: the run's last resorts. A fatal signal (illegal
// instruction, floating-point exception, segmentation fault, abort) is
// reported with the call stack and then delivered with its default action;
// a report that starts while another is under way ends in the
// nested-failure abort. Both write with recio/report/report_text.h and
// reach the process's end through the system-call table.
#pragma once

namespace recio {

// Installs the fatal-signal handler for the four signals.
void install_signal_handlers();
// The handler: the signal's line and the call stack, then the signal again
// with its default action.
void backtrace_handler(int signal_number);
// The nested-failure abort: its heading and the call stack, then abort.
[[noreturn]] void sys_abort();

}  // namespace recio
