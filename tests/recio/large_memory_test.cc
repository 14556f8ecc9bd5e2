// Large blocks: where they start, that asking for their pages on another
// thread never changes a byte that is being written meanwhile, and that a
// block works the same when the system refuses huge pages, the population of
// its pages or the thread that asks for them.
#include "recio/sys/large_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recio/sys/os.h"
#include "recio/sys/platform.h"
#include "tests/support/child.h"

namespace recio {
namespace {

using varnel::testing::ChildResult;
using varnel::testing::run_in_child;

// The byte at `i` of the fill pattern; no two neighbouring bytes agree, and a
// page of zeros matches nowhere.
unsigned char pattern_at(std::size_t i) { return static_cast<unsigned char>(i * 7 % 251 + 1); }

TEST(LargeMemory, BlocksStartOnAHugePageAndKeepWhatIsWrittenWhilePopulating) {
  // Blocks of a part of a huge page, exactly some, and some and a bit.
  for (const std::size_t bytes : {std::size_t{1} << 20, 2 * kHugePageBytes, 3 * kHugePageBytes + 5}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(map_large_memory(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
    PageThread ahead;
    ahead.start(block, bytes);
    for (std::size_t i = 0; i < bytes; ++i) block[i] = pattern_at(i);
    ahead.wait();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += block[i] != pattern_at(i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    unmap_large_memory(block, bytes);
  }
  unmap_large_memory(nullptr, kHugePageBytes);  // nothing to give back
}

TEST(LargeMemory, ABlockTheSystemRefusesIsNull) {
#ifdef VARNEL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  const ChildResult result = run_in_child([] {
    const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    errno = 0;
    const void* block = map_large_memory(std::size_t{2} << 30);
    std::printf("%s %s\n", block == nullptr ? "null" : "block", std::strerror(errno));
    std::exit(0);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, std::string("null ") + std::strerror(ENOMEM) + "\n");
}

void* no_mapping(std::size_t, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
int no_advice(void*, std::size_t, MemoryAdvice) {
  errno = EINVAL;
  return -1;
}
int threads_asked = 0;
int no_thread(ThreadBody, void*, std::size_t, ThreadHandle*) {
  ++threads_asked;
  return EAGAIN;
}

TEST(LargeMemory, ARefusedMappingIsNullWithTheSystemsError) {
  OsCalls calls = os();
  calls.map_memory = no_mapping;
  OsCallsOverride refusing(calls);
  errno = 0;
  EXPECT_EQ(map_large_memory(kHugePageBytes), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(LargeMemory, ABlockWorksWithoutAdviceOrAPopulatingThread) {
  OsCalls no_advice_calls = os();
  no_advice_calls.advise_memory = no_advice;  // neither huge pages nor population
  OsCalls no_thread_calls = os();
  no_thread_calls.start_thread = no_thread;
  struct Case { int line; const OsCalls& calls; int threads_asked; };
  const Case kCases[] = {
      {__LINE__, no_advice_calls, 0},
      {__LINE__, no_thread_calls, 1},
  };
  const std::size_t bytes = 2 * kHugePageBytes + 3;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    threads_asked = 0;
    OsCallsOverride refusing(c.calls);
    auto* block = static_cast<unsigned char*>(map_large_memory(bytes));
    ASSERT_NE(block, nullptr);
    PageThread ahead;
    ahead.start(block, bytes);
    for (std::size_t i = 0; i < bytes; ++i) block[i] = pattern_at(i);
    ahead.wait();
    ahead.wait();  // again: nothing to wait for
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += block[i] != pattern_at(i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    if (platform::pages_can_be_populated()) {
      EXPECT_EQ(threads_asked, c.threads_asked);
    }
    unmap_large_memory(block, bytes);
  }
}

// Each piece of population takes a while here, and the stop comes early.
std::atomic<int> pieces_asked{0};
const OsCalls kSystemCalls = os();
int slow_population(void* address, std::size_t n, MemoryAdvice advice) {
  if (advice == MemoryAdvice::kPopulate) {
    ++pieces_asked;
    usleep(20000);
  }
  return kSystemCalls.advise_memory(address, n, advice);
}

// The end of a run stops the page threads between pieces and joins them:
// afterwards none is left, and none starts.
TEST(LargeMemory, AStopEndsEveryPageThreadBetweenPieces) {
  const ChildResult result = run_in_child([] {
    OsCalls calls = os();
    calls.advise_memory = slow_population;
    OsCallsOverride slow(calls);
    const std::size_t bytes = std::size_t{512} << 20;  // 16 pieces
    void* block = map_large_memory(bytes);
    if (block == nullptr) std::exit(97);
    PageThread ahead;
    ahead.start(block, bytes);
    usleep(30000);
    stop_page_threads();
    const int asked = pieces_asked.load();
    usleep(50000);
    const bool ended = asked < 16 && asked == pieces_asked.load();
    PageThread later;
    later.start(block, bytes);
    later.wait();
    std::printf("%d %d\n", ended, pieces_asked.load() - asked);
    std::exit(0);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "1 0\n");
}

}  // namespace
}  // namespace recio
