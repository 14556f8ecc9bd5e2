#include "recio/sys/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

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

PagesAhead::~PagesAhead() { wait(); }

void PagesAhead::start(void* memory, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (running_ || memory == nullptr) return;
  memory_ = memory;
  bytes_ = bytes;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, kPopulateStackBytes) == 0) {
    running_ = pthread_create(&thread_, &attributes, &PagesAhead::populate, this) == 0;
  }
  pthread_attr_destroy(&attributes);
#else
  (void)memory;
  (void)bytes;
#endif
}

void PagesAhead::wait() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

void* PagesAhead::populate(void* self) {
#ifdef MADV_POPULATE_WRITE
  const auto* ahead = static_cast<const PagesAhead*>(self);
  // A kernel without this request refuses it; first touches then fault the
  // pages in as they come.
  (void)madvise(ahead->memory_, rounded_to_huge_pages(ahead->bytes_), MADV_POPULATE_WRITE);
#else
  (void)self;
#endif
  return nullptr;
}

}  // namespace recio
