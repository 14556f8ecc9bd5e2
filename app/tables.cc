#include "app/tables.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "recio/report.h"

namespace varnel {
namespace {

constexpr std::int64_t kMaxElements = 2147483647;
constexpr std::uint64_t kMaxBytes = 4294967295;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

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
  if (bytes < kHugePage) {
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
      errno = ENOMEM;
      allocation_failed();
    }
    return memory;
  }
  // A large table starts on a huge-page boundary so that its first touch
  // costs one fault per 2 MiB where the system grants huge pages.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t span = rounded + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) allocation_failed();
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (base + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > base) munmap(raw, aligned - base);
  const std::uintptr_t end = base + span;
  if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - aligned - rounded);
  void* memory = reinterpret_cast<void*>(aligned);
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

void release_table_memory(void* memory, std::size_t bytes) {
  if (memory == nullptr) return;
  if (bytes < kHugePage) {
    std::free(memory);
    return;
  }
  munmap(memory, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

}  // namespace varnel
