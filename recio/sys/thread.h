// recio/sys/thread.h: a thread of recio's own, started through the system-call
// table (os().start_thread), so that a test can refuse it. Whoever starts a
// thread joins it before anything the thread uses is torn down; the
// destructor joins a thread that is still there, as a last resort.
#pragma once

#include <atomic>
#include <cstddef>

#include "recio/sys/os.h"

namespace recio {

// Blocks while `value` holds `old`, until wake_waiters(value) follows a
// change; may also return early, so callers load the value again. The
// platform's own address wait, which never misses a wake-up.
void wait_for_change(const std::atomic<std::size_t>& value, std::size_t old);
// Wakes every thread in wait_for_change() on `value`.
void wake_waiters(std::atomic<std::size_t>& value);

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  // Runs body(argument) on a new thread with a stack of `stack_bytes` (0:
  // the system's default). False, with nothing started, when the system
  // gives no thread. Only when no thread is started already.
  bool start(void* (*body)(void*), void* argument, std::size_t stack_bytes = 0);
  // Waits until the thread has ended; nothing when none was started.
  void join();
  bool started() const { return started_; }

 private:
  ThreadHandle thread_{};
  bool started_ = false;
};

}  // namespace recio
