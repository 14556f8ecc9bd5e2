#include "app/tables.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "recio/sys/large_memory.h"
#include "recio/report/report.h"

namespace varnel {
namespace {

constexpr std::int64_t kMaxElements = 2147483647;
constexpr std::uint64_t kMaxBytes = 4294967295;
// A table of half a huge page or more lies on huge pages of its own: it
// leaves at most its own size unused, and its first touch takes a fault or
// two instead of hundreds.
constexpr std::size_t kLargeTableBytes = recio::kHugePageBytes / 2;

[[noreturn]] void allocation_failed() {
  recio::os_error("Allocation would exceed memory limit");
}

// Memory that the machine could never hold is refused at once, so that an
// allocation the system would only pretend to grant cannot end the process
// later, when the table is first touched.
bool exceeds_physical_memory(std::size_t bytes) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return false;
  return bytes / static_cast<std::size_t>(page_size) >= static_cast<std::size_t>(pages);
}

}  // namespace

std::size_t checked_table_bytes(std::initializer_list<std::int64_t> extents,
                                std::size_t element_size) {
  std::int64_t count = 1;
  for (std::int64_t extent : extents) {
    if (extent < 1) extent = 0;
    if (extent != 0 && count > kMaxElements / extent) {
      recio::runtime_error("Integer overflow when calculating the amount of memory to allocate");
    }
    count *= extent;
  }
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * element_size;
  if (bytes > kMaxBytes) {
    recio::runtime_error("Integer overflow when calculating the amount of memory to allocate");
  }
  return static_cast<std::size_t>(bytes);
}

void* allocate_table_memory(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (exceeds_physical_memory(bytes)) {
    errno = ENOMEM;
    allocation_failed();
  }
  if (bytes < kLargeTableBytes) {
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
      errno = ENOMEM;
      allocation_failed();
    }
    return memory;
  }
  // A large table lies on huge pages where the system offers them.
  void* memory = recio::map_large_memory(bytes);
  if (memory == nullptr) allocation_failed();
  return memory;
}

void make_table_resident(recio::PagesAhead& ahead, void* memory, std::size_t bytes) {
  if (bytes >= kLargeTableBytes) ahead.start(memory, bytes);
}

void release_table_memory(void* memory, std::size_t bytes) {
  if (memory == nullptr) return;
  if (bytes < kLargeTableBytes) {
    std::free(memory);
    return;
  }
  recio::unmap_large_memory(memory, bytes);
}

}  // namespace varnel
