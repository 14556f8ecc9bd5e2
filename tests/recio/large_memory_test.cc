// Large blocks: where they start, and that asking for their pages on another
// thread never changes a byte that is being written meanwhile.
#include "recio/sys/large_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    PagesAhead ahead;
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

}  // namespace
}  // namespace recio
