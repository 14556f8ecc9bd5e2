// recio/sys/posix_threads.cc: the table's thread entries on POSIX threads.
#include "recio/sys/posix_threads.h"

#include <pthread.h>

#include <cstdint>
#include <cstring>

namespace recio {

// The handle holds a pthread_t as raw bytes, so it must fit in a uintptr_t; this check stops the
// build where it would not.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

int start_posix_thread(ThreadBody body, void* argument, std::size_t stack_bytes, ThreadHandle* thread) {
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) return error;
  // A size of 0 keeps the system's default stack; a size the system rejects returns its error, and
  // no thread is created.
  int error = stack_bytes == 0 ? 0 : ::pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t started{};
  if (error == 0) error = ::pthread_create(&started, &attributes, body, argument);
  ::pthread_attr_destroy(&attributes);
  // The attributes are destroyed on both paths; on failure *thread is left untouched.
  if (error != 0) return error;
  *thread = ThreadHandle{};
  // Copied byte for byte because pthread_t need not be an integer; join_posix_thread copies it
  // back the same way.
  std::memcpy(&thread->value, &started, sizeof started);
  return 0;
}

void join_posix_thread(ThreadHandle thread) {
  pthread_t started{};
  std::memcpy(&started, &thread.value, sizeof started);
  (void)::pthread_join(started, nullptr);
}

}  // namespace recio
