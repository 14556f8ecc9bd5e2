// Work-table blocks: the size rule that puts a block on the heap or on huge
// pages of its own, what the system is asked for each (one mapping, advice
// for huge pages over the whole block, its pages asked for on another
// thread), that a block keeps what is written into it while that thread
// runs, and that giving the block back waits for the thread and returns the
// mapping; and that a run after an ended one asks for pages ahead again.
#include "recio/work_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recio/run.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"
#include "recio/sys/platform.h"
#include "tests/support/child.h"

namespace recio {
namespace {

struct Call {
  std::uintptr_t address;
  std::size_t n;
  MemoryAdvice advice;
  int result;
};

int mappings = 0;
std::vector<Call> unmapped;
std::vector<Call> advised;  // written by the page thread too: read after it is joined
std::atomic<int> threads_started{0};
std::atomic<int> threads_ended{0};

const OsCalls kSystemCalls = os();
void* counted_map(std::size_t n, std::size_t alignment) {
  ++mappings;
  return kSystemCalls.map_memory(n, alignment);
}
int recorded_unmap(void* address, std::size_t n) {
  unmapped.push_back({reinterpret_cast<std::uintptr_t>(address), n, MemoryAdvice{}, 0});
  return kSystemCalls.unmap_memory(address, n);
}
int recorded_advice(void* address, std::size_t n, MemoryAdvice advice) {
  const int result = kSystemCalls.advise_memory(address, n, advice);
  advised.push_back({reinterpret_cast<std::uintptr_t>(address), n, advice, result});
  return result;
}

// The page thread runs through a trampoline that notes its end.
struct Start {
  void* (*start)(void*);
  void* argument;
};
Start started;
void* noted(void*) {
  void* result = started.start(started.argument);
  ++threads_ended;
  return result;
}
const auto kPlatformStartThread = os().start_thread;
int counted_thread(ThreadBody body, void* argument, std::size_t stack_bytes, ThreadHandle* thread) {
  ++threads_started;
  started = {body, argument};
  return kPlatformStartThread(noted, nullptr, stack_bytes, thread);
}

TEST(WorkMemory, BlocksKeepWhatIsWrittenAndLargeOnesLieOnHugePages) {
  // Half a huge page is the smallest block that gets a mapping of its own.
  struct Case { int line; std::size_t bytes; bool large; };
  const Case kCases[] = {
      {__LINE__, 0, false},  // no memory at all
      {__LINE__, 100, false},
      {__LINE__, kHugePageBytes / 2 - 1, false},
      {__LINE__, kHugePageBytes / 2, true},
      {__LINE__, 3 * kHugePageBytes + 5, true},
  };
  OsCalls calls = os();
  calls.map_memory = counted_map;
  calls.unmap_memory = recorded_unmap;
  calls.advise_memory = recorded_advice;
  calls.start_thread = counted_thread;
  OsCallsOverride counting(calls);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    mappings = 0;
    unmapped.clear();
    advised.clear();
    threads_started = 0;
    threads_ended = 0;
    std::uintptr_t at = 0;
    {
      WorkMemory block;
      block.allocate(c.bytes);
      EXPECT_EQ(block.size(), c.bytes);
      EXPECT_EQ(block.data() == nullptr, c.bytes == 0);
      at = reinterpret_cast<std::uintptr_t>(block.data());
      auto* bytes = static_cast<unsigned char*>(block.data());
      for (std::size_t i = 0; i < c.bytes; ++i) bytes[i] = static_cast<unsigned char>(i % 251 + 1);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < c.bytes; ++i) {
        wrong += bytes[i] != static_cast<unsigned char>(i % 251 + 1) ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u);
      if (c.large) {
        EXPECT_EQ(at % kHugePageBytes, 0u);
      }
    }  // waits for the page thread and gives the block back
    EXPECT_EQ(mappings, c.large ? 1 : 0);
    EXPECT_EQ(threads_ended.load(), threads_started.load());
    if (!c.large) {
      EXPECT_TRUE(unmapped.empty());
      EXPECT_TRUE(advised.empty());
      EXPECT_EQ(threads_started.load(), 0);
      continue;
    }
    // The block's own mapping goes back whole: from its start, at least its size.
    bool given_back = false;
    for (const Call& call : unmapped) given_back |= call.address == at && call.n >= c.bytes;
    EXPECT_TRUE(given_back);
    // Huge pages are asked for over the whole block, and the page thread asks
    // for the pages in pieces from its start to its end, unless the system
    // refuses a piece.
    bool huge = false;
    for (const Call& call : advised) {
      huge |= call.advice == MemoryAdvice::kHugePages && call.address == at && call.n >= c.bytes;
    }
    EXPECT_TRUE(huge);
    if (!platform::pages_can_be_populated()) continue;
    EXPECT_EQ(threads_started.load(), 1);
    std::uintptr_t populated = at;
    bool refused = false;
    for (const Call& call : advised) {
      if (call.advice != MemoryAdvice::kPopulate) continue;
      EXPECT_EQ(call.address, populated);
      populated += call.n;
      refused |= call.result != 0;
    }
    if (!refused) {
      EXPECT_GE(populated - at, c.bytes);
    }
  }
}

struct RunEnded {
  int status;
};
void ending_exit(int status) { throw RunEnded{status}; }

// The end of a run stops the page threads for the rest of that run; a run
// started after it in the same process asks for its blocks' pages ahead again.
TEST(WorkMemory, ARunAfterAnEndedOneStartsPageThreadsAgain) {
  const varnel::testing::ChildResult result = varnel::testing::run_in_child([] {
    OsCalls calls = os();
    calls.exit = ending_exit;
    calls.start_thread = counted_thread;
    OsCallsOverride ending(calls);
    for (int run = 0; run < 2; ++run) {
      start_run();
      threads_started = 0;
      {
        WorkMemory block;
        block.allocate(3 * kHugePageBytes);
      }
      std::printf("%d ", threads_started.load());
      try {
        end_run();
      } catch (const RunEnded&) {
      }
    }
    std::exit(0);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  if (platform::pages_can_be_populated()) {
    EXPECT_EQ(result.out, "1 1 ");
  }
}

}  // namespace
}  // namespace recio
