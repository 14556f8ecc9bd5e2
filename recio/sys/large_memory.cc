// recio/sys/large_memory.cc: blocks on huge pages and the thread that asks
// for their pages ahead.
#include "recio/sys/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

#include "recio/sys/os.h"

namespace recio {
namespace {

// The populating thread's stack: it calls the system once and nothing else.
constexpr std::size_t kPopulateStackBytes = std::size_t{64} << 10;

std::size_t rounded_to_huge_pages(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* map_large_memory(std::size_t bytes) {
  // One huge page more than the block, then the parts before the boundary
  // and after the block are given back.
  const std::size_t rounded = rounded_to_huge_pages(bytes);
  const std::size_t span = rounded + kHugePageBytes;
  void* raw =
      os().mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (base + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > base) os().munmap(raw, aligned - base);
  const std::uintptr_t end = base + span;
  if (end > aligned + rounded) {
    os().munmap(reinterpret_cast<void*>(aligned + rounded), end - aligned - rounded);
  }
  void* memory = reinterpret_cast<void*>(aligned);
  (void)os().madvise(memory, rounded, MADV_HUGEPAGE);  // small pages where refused
  return memory;
}

void unmap_large_memory(void* memory, std::size_t bytes) {
  if (memory != nullptr) os().munmap(memory, rounded_to_huge_pages(bytes));
}

PagesAhead::~PagesAhead() { wait(); }

void PagesAhead::start(void* memory, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (thread_.started() || memory == nullptr) return;
  memory_ = memory;
  bytes_ = bytes;
  (void)thread_.start(&PagesAhead::populate, this, kPopulateStackBytes);
#else
  (void)memory;
  (void)bytes;
#endif
}

void PagesAhead::wait() { thread_.join(); }

void* PagesAhead::populate(void* self) {
#ifdef MADV_POPULATE_WRITE
  const auto* ahead = static_cast<const PagesAhead*>(self);
  // A kernel without this request refuses it; first touches then fault the
  // pages in as they come.
  (void)os().madvise(ahead->memory_, rounded_to_huge_pages(ahead->bytes_), MADV_POPULATE_WRITE);
#else
  (void)self;
#endif
  return nullptr;
}

}  // namespace recio
