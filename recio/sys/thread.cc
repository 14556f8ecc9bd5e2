// recio/sys/thread.cc: starting and joining a thread through the system-call table.
#include "recio/sys/thread.h"

#include "recio/sys/os.h"

namespace recio {

bool Thread::start(void* (*body)(void*), void* argument, std::size_t stack_bytes) {
  if (started_) return false;
  if (stack_bytes == 0) {
    started_ = os().pthread_create(&thread_, nullptr, body, argument) == 0;
    return started_;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (pthread_attr_setstacksize(&attributes, stack_bytes) == 0) {
    started_ = os().pthread_create(&thread_, &attributes, body, argument) == 0;
  }
  pthread_attr_destroy(&attributes);
  return started_;
}

void Thread::join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

}  // namespace recio
