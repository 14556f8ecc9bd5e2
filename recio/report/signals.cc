// recio/report/signals.cc: the fatal-signal handler and the nested-failure
// abort. Only async-signal-safe calls are made here.
#include "recio/report/signals.h"

#include <csignal>
#include <cstdlib>

#include "recio/report/report_text.h"
#include "recio/sys/os.h"
#include "recio/sys/platform.h"

namespace recio {
namespace {

constexpr int kMaxFrames = 64;

// Set while the fatal-signal handler runs.
volatile std::sig_atomic_t handler_running = 0;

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

// The call stack, innermost frame first, one "#n  0xaddr" line each.
void add_backtrace(ReportText& text) {
  void* frames[kMaxFrames];
  const int count = platform::call_stack(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) {
    text.add("#").add_integer(i).add("  ").add_hex(reinterpret_cast<std::uintptr_t>(frames[i]));
    text.add("\n");
  }
}

}  // namespace

void backtrace_handler(int signal_number) {
  if (handler_running) {
    platform::raise_with_default_action(signal_number);
    return;
  }
  handler_running = 1;
  {
    ReportText text;
    text.add("\nProgram received signal ");
    const SignalText* known = nullptr;
    for (const SignalText& t : kSignalTexts) {
      if (t.number == signal_number) known = &t;
    }
    if (known != nullptr) {
      text.add(known->name).add(": ").add(known->description);
    } else {
      text.add_integer(signal_number);
    }
    text.add(".\n\nBacktrace for this error:\n");
    add_backtrace(text);
  }
  platform::raise_with_default_action(signal_number);
}

void sys_abort() {
  {
    ReportText text;
    text.add("\nProgram aborted. Backtrace:\n");
    add_backtrace(text);
  }
  os().signal(SIGABRT, SIG_DFL);
  os().abort();
  std::abort();  // a replaced abort that returns still ends here
}

void install_signal_handlers() {
  platform::warm_up_call_stack();  // keeps the frame walker's first-call work out of a handler
  for (const SignalText& t : kSignalTexts) os().signal(t.number, backtrace_handler);
}

}  // namespace recio
