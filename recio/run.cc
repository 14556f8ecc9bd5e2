// recio/run.cc: the start of a run and the order in which it ends.
#include "recio/run.h"

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "recio/pipeline/record_pipeline.h"
#include "recio/report/signals.h"
#include "recio/statement/under_way.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"
#include "recio/sys/platform.h"
#include "recio/sys/unfinished_files.h"
#include "recio/units/units.h"

namespace recio {
namespace {

// Before a report is written: nothing else of the run may still be at work,
// so that nothing reaches a file after the report and nothing the workers
// read is freed under them.
void quiet_run() {
  stop_pipeline();
  stop_page_threads();
}

// What the normal end shows where the console window closes with the run.
std::string closing_note;

// After the report: what the units hold reaches their files (failures of
// that closing are not reported); a console window that would close with
// the run waits for Enter, so that its last lines can be read; then the
// process ends.
[[noreturn]] void finish_run(int status) {
  close_all_units();
  if (platform::console_closes_with_the_run()) {
    platform::wait_for_enter(status == kExitNormal ? std::string_view(closing_note)
                                                   : std::string_view());
  }
  os().exit(status);
  std::exit(status);  // a replaced exit that returns still ends here
}

void memory_exhausted() { os_error("Memory allocation failed"); }

}  // namespace

void start_run() {
  reset_statements();
  close_all_units();
  clear_report_guard();
  allow_page_threads();
  set_run_ending(RunEnding{quiet_run, finish_run});
  platform::prepare_standard_streams();
  install_signal_handlers();
  platform::let_file_size_limit_fail_writes();
  std::set_new_handler(memory_exhausted);
  connect_consoles();
}

void runtime_error_at(const Location& where, const char* format, ...) {
  va_list values;
  va_start(values, format);
  vreport_failed_check(&where, format, values);
}

void runtime_error(const char* format, ...) {
  va_list values;
  va_start(values, format);
  vreport_failed_check(nullptr, format, values);
}

void end_run(std::string_view note) {
  closing_note = note;
  stop_string(nullptr, 0);
}

bool remove_unless_kept(std::string_view path) { return remove_if_unfinished(path); }

void keep_file(std::string_view path) { let_go(path); }

}  // namespace recio
