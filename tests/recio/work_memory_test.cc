// Work-table blocks: every size keeps what is written into it, and a large
// block lies on huge pages with its pages asked for on another thread.
#include "recio/work_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"

namespace recio {
namespace {

int mappings = 0;
int threads = 0;
const OsCalls kSystemCalls = os();
void* counted_map(std::size_t n, std::size_t alignment) {
  ++mappings;
  return kSystemCalls.map_memory(n, alignment);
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
  calls.map_memory = counted_map;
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
    EXPECT_EQ(threads, c.large && pages_can_be_populated() ? 1 : 0);
  }
}

}  // namespace
}  // namespace recio
