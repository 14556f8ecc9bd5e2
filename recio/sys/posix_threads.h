// recio/sys/posix_threads.h: the table's thread entries made of POSIX
// threads, which both platforms' tables use (on Windows, the toolchain's
// POSIX threads over the Win32 ones). A handle holds the pthread_t.
#pragma once

#include <cstddef>

#include "recio/sys/os.h"

namespace recio {

// Starts `body(argument)` on a new thread with a stack of `stack_bytes` (0:
// the system's default); 0 or the error number.
int start_posix_thread(ThreadBody body, void* argument, std::size_t stack_bytes, ThreadHandle* thread);
// Waits for the thread's end.
void join_posix_thread(ThreadHandle thread);

}  // namespace recio
