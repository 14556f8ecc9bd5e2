// recio/sys/thread.cc: starting and joining a thread through the system-call table.
#include "recio/sys/thread.h"

#include "recio/sys/os.h"

namespace recio {

bool Thread::start(void* (*body)(void*), void* argument, std::size_t stack_bytes) {
  if (started_) return false;
  started_ = os().start_thread(body, argument, stack_bytes, &thread_) == 0;
  return started_;
}

void Thread::join() {
  if (!started_) return;
  os().join_thread(thread_);
  started_ = false;
}

}  // namespace recio
