#include "recio/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <system_error>

namespace recio {
namespace {

std::size_t rounded_to_huge_pages(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* map_large_memory(std::size_t bytes) {
  // One huge page more than the block, then the parts before the boundary
  // and after the block are given back.
  const std::size_t rounded = rounded_to_huge_pages(bytes);
  const std::size_t span = rounded + kHugePageBytes;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (base + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > base) munmap(raw, aligned - base);
  const std::uintptr_t end = base + span;
  if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - aligned - rounded);
  void* memory = reinterpret_cast<void*>(aligned);
  (void)madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

void unmap_large_memory(void* memory, std::size_t bytes) {
  if (memory != nullptr) munmap(memory, rounded_to_huge_pages(bytes));
}

std::jthread populate_large_memory(void* memory, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  try {
    return std::jthread([memory, bytes] {
      // A kernel without this request refuses it; first touches then fault
      // the pages in as they come.
      (void)madvise(memory, rounded_to_huge_pages(bytes), MADV_POPULATE_WRITE);
    });
  } catch (const std::system_error&) {
    return {};
  }
#else
  (void)memory;
  (void)bytes;
  return {};
#endif
}

}  // namespace recio
