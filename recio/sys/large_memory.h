// recio/sys/large_memory.h: large blocks of fresh memory taken straight from the
// system, for buffers and tables of megabytes that are filled once and kept.
// A block starts on a 2 MiB boundary and is advised onto huge pages, so that
// its first touch costs one fault per 2 MiB where the system grants them
// (one per 4 KiB elsewhere). Its bytes are not cleared beyond what the
// system does for fresh memory. Mapping, advising and the thread go through
// the system-call table (os.h).
#pragma once

#include <cstddef>
#include <mutex>

#include "recio/sys/thread.h"

namespace recio {

// The size of a huge page, and the boundary every block starts on.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of at least `bytes` (more than 0), or nullptr with errno set when
// the system refuses it.
void* map_large_memory(std::size_t bytes);
// Gives back a block from map_large_memory(`bytes`); nullptr does nothing.
void unmap_large_memory(void* memory, std::size_t bytes);

// Asks the system, on a thread of its own, for every page of a block, so
// that whoever fills the block later does not stop at each first touch: the
// pages are cleared while the caller goes on with other work. The thread
// touches no byte of the block, so the block may be filled meanwhile, and it
// has a small stack, so that it takes next to nothing of the address space
// the process may be limited to. The thread owns nothing and reads only the
// block's address and size, set before it starts; wait() (or the destructor)
// joins it. Without a thread, or on a system that refuses the request, the
// block works the same and its pages come with their first touches.
//
// The thread asks for the pages in pieces and looks at a process-wide stop
// between them: stop_page_threads() ends and joins every such thread, for
// the end of a run, whose exit must leave no thread of recio behind; the
// stop holds until the next run starts.
class PageThread {
 public:
  PageThread() = default;
  PageThread(const PageThread&) = delete;
  PageThread& operator=(const PageThread&) = delete;
  // Waits for the thread, if one was started.
  ~PageThread();

  // Starts the thread for a block from map_large_memory(`bytes`); once only.
  void start(void* memory, std::size_t bytes);
  // Waits until the pages are there (or the thread could not start).
  void wait();

 private:
  static void* populate(void* self);

  friend void stop_page_threads();
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  Thread thread_;
};

// Stops every page thread at the end of its piece in hand and joins it; the
// blocks keep the pages they have, and the rest come with first touches.
// From the thread that runs the statements; a later start() starts nothing
// until allow_page_threads().
void stop_page_threads();
// Lets start() start page threads again after stop_page_threads(): at the
// start of a run, which owes nothing to the stop of the run before it.
void allow_page_threads();

}  // namespace recio
