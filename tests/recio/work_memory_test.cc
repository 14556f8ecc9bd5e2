// Work-table blocks: every size keeps what is written into it, and a large
// block lies on huge pages with its pages asked for on another thread, in
// every run.
#include "recio/work_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "recio/run.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"
#include "tests/support/child.h"

namespace recio {
namespace {

int mappings = 0;
int threads = 0;
void* counted_mmap(void* address, std::size_t n, int protection, int flags, int fd, off_t offset) {
  ++mappings;
  return ::mmap(address, n, protection, flags, fd, offset);
}
int counted_thread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  ++threads;
  return ::pthread_create(thread, attributes, start, argument);
}

TEST(WorkMemory, BlocksKeepWhatIsWrittenAndLargeOnesLieOnHugePages) {
  struct Case { int line; std::size_t bytes; bool large; };
  const Case kCases[] = {
      {__LINE__, 0, false},  // no memory at all
      {__LINE__, 100, false},
      {__LINE__, 3 * kHugePageBytes + 5, true},
  };
  OsCalls calls = os();
  calls.mmap = counted_mmap;
  calls.pthread_create = counted_thread;
  OsCallsOverride counting(calls);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    mappings = 0;
    threads = 0;
    {
      WorkMemory block;
      block.allocate(c.bytes);
      EXPECT_EQ(block.size(), c.bytes);
      EXPECT_EQ(block.data() == nullptr, c.bytes == 0);
      auto* bytes = static_cast<unsigned char*>(block.data());
      for (std::size_t i = 0; i < c.bytes; ++i) bytes[i] = static_cast<unsigned char>(i % 251 + 1);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < c.bytes; ++i) {
        wrong += bytes[i] != static_cast<unsigned char>(i % 251 + 1) ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u);
      if (c.large) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kHugePageBytes, 0u);
      }
    }  // waits for the page thread and gives the block back
    EXPECT_EQ(mappings, c.large ? 1 : 0);
#ifdef MADV_POPULATE_WRITE
    EXPECT_EQ(threads, c.large ? 1 : 0);
#endif
  }
}

struct RunEnded {
  int status;
};
void ending_exit(int status) { throw RunEnded{status}; }

// The end of a run stops the page threads for the rest of that run; a run
// started after it in the same process asks for its blocks' pages ahead again.
TEST(WorkMemory, ARunAfterAnEndedOneAsksForPagesAheadAgain) {
  const varnel::testing::ChildResult result = varnel::testing::run_in_child([] {
    OsCalls calls = os();
    calls.exit = ending_exit;
    calls.pthread_create = counted_thread;
    OsCallsOverride ending(calls);
    for (int run = 0; run < 2; ++run) {
      start_run();
      threads = 0;
      {
        WorkMemory block;
        block.allocate(3 * kHugePageBytes);
      }
      std::printf("%d ", threads);
      try {
        end_run();
      } catch (const RunEnded&) {
      }
    }
    std::exit(0);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
#ifdef MADV_POPULATE_WRITE
  EXPECT_EQ(result.out, "1 1 ");
#endif
}

}  // namespace
}  // namespace recio
