// recio/sys/large_memory.cc: blocks on huge pages and the thread that asks
// for their pages ahead.
#include "recio/sys/large_memory.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "recio/sys/os.h"
#include "recio/sys/platform.h"

namespace recio {
namespace {

// The populating thread's stack: it calls the system once and nothing else.
constexpr std::size_t kPopulateStackBytes = std::size_t{64} << 10;

// The pages of a block are asked for in pieces of this many bytes, so that
// a stop waits for one piece at most.
constexpr std::size_t kPopulatePieceBytes = std::size_t{32} << 20;
constexpr std::size_t kMostPageThreads = 16;

// The page threads under way, for stop_page_threads(). Guarded by
// `running_lock`; `stopping` is read by the page threads between pieces.
std::mutex running_lock;
PageThread* running[kMostPageThreads] = {};
std::atomic<bool> stopping{false};

bool enter_running(PageThread* ahead) {
  const std::lock_guard<std::mutex> hold(running_lock);
  if (stopping.load(std::memory_order_relaxed)) return false;
  for (PageThread*& slot : running) {
    if (slot == nullptr) {
      slot = ahead;
      return true;
    }
  }
  return false;  // more blocks than this are left to their first touches
}

void leave_running(const PageThread* ahead) {
  const std::lock_guard<std::mutex> hold(running_lock);
  for (PageThread*& slot : running) {
    if (slot == ahead) slot = nullptr;
  }
}

std::size_t rounded_to_huge_pages(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* map_large_memory(std::size_t bytes) {
  const std::size_t rounded = rounded_to_huge_pages(bytes);
  void* memory = os().map_memory(rounded, kHugePageBytes);
  if (memory == nullptr) return nullptr;
  (void)os().advise_memory(memory, rounded, MemoryAdvice::kHugePages);  // small pages where refused
  return memory;
}

void unmap_large_memory(void* memory, std::size_t bytes) {
  if (memory != nullptr) os().unmap_memory(memory, rounded_to_huge_pages(bytes));
}

PageThread::~PageThread() { wait(); }

void PageThread::start(void* memory, std::size_t bytes) {
  if (thread_.started() || memory == nullptr || !platform::pages_can_be_populated()) return;
  memory_ = memory;
  bytes_ = bytes;
  if (!enter_running(this)) return;
  if (!thread_.start(&PageThread::populate, this, kPopulateStackBytes)) leave_running(this);
}

void PageThread::wait() {
  if (!thread_.started()) return;
  thread_.join();
  leave_running(this);
}

void stop_page_threads() {
  const std::lock_guard<std::mutex> hold(running_lock);
  stopping.store(true, std::memory_order_relaxed);
  for (PageThread*& slot : running) {
    if (slot != nullptr) slot->thread_.join();
    slot = nullptr;
  }
}

void allow_page_threads() {
  const std::lock_guard<std::mutex> hold(running_lock);
  stopping.store(false, std::memory_order_relaxed);
}

void* PageThread::populate(void* self) {
  const auto* ahead = static_cast<const PageThread*>(self);
  // A system that refuses the request leaves the pages to their first
  // touches.
  auto* const first = static_cast<char*>(ahead->memory_);
  const std::size_t bytes = rounded_to_huge_pages(ahead->bytes_);
  for (std::size_t at = 0; at < bytes && !stopping.load(std::memory_order_relaxed);
       at += kPopulatePieceBytes) {
    const std::size_t piece = bytes - at < kPopulatePieceBytes ? bytes - at : kPopulatePieceBytes;
    if (os().advise_memory(first + at, piece, MemoryAdvice::kPopulate) != 0) break;
  }
  return nullptr;
}

}  // namespace recio
