// A work-table block the system refuses, or the machine could never hold,
// ends the run with the memory report.
#include "recio/work_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "recio/report/report.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"

namespace recio {
namespace {

using testing::Eq;
using testing::ExitedWithCode;

void* no_mapping(std::size_t, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}

TEST(WorkMemoryDeathTest, ARefusedBlockEndsTheRunWithTheMemoryReport) {
  const std::string kReport =
      "Operating system error: Cannot allocate memory\nAllocation would exceed memory limit\n";
  EXPECT_EXIT(
      {
        OsCalls calls = os();
        calls.map_memory = no_mapping;
        OsCallsOverride refusing(calls);
        WorkMemory block;
        block.allocate(3 * kHugePageBytes);
      },
      ExitedWithCode(kExitOsError), Eq(kReport));
  // Never asked of the system: more than the machine's memory.
  EXPECT_EXIT(
      {
        WorkMemory block;
        block.allocate(SIZE_MAX / 2);
      },
      ExitedWithCode(kExitOsError), Eq(kReport));
}

}  // namespace
}  // namespace recio
