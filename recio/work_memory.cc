// recio/work_memory.cc: work-table blocks: small ones from the heap, large ones
// mapped on huge pages with their pages asked for ahead.
#include "recio/work_memory.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "recio/report/report.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"
#include "recio/sys/platform.h"

namespace recio {
namespace {

// A block of half a huge page or more lies on huge pages of its own: it
// leaves at most its own size unused, and its first touch takes a fault or
// two instead of hundreds.
constexpr std::size_t kLargeBlockBytes = kHugePageBytes / 2;

[[noreturn]] void allocation_failed() { os_error("Allocation would exceed memory limit"); }

// Memory that the machine could never hold is refused at once, so that an
// allocation the system would only pretend to grant cannot end the process
// later, when the block is first touched.
bool exceeds_physical_memory(std::size_t bytes) {
  const std::uint64_t physical = platform::physical_memory_bytes();
  return physical > 0 && bytes >= physical;
}

// The page thread's control lies on the heap (taken with malloc, so that a
// refusal means only no thread, never the memory report); the thread is
// joined before the control is freed.
PageThread* new_page_thread() {
  void* room = std::malloc(sizeof(PageThread));
  return room == nullptr ? nullptr : new (room) PageThread;
}
void delete_page_thread(PageThread* ahead) {
  if (ahead == nullptr) return;
  ahead->~PageThread();  // waits for the thread
  std::free(ahead);
}

}  // namespace

WorkMemory::WorkMemory() : page_thread_(nullptr, delete_page_thread) {}

WorkMemory::~WorkMemory() {
  page_thread_.reset();  // the thread is done with the block before it goes
  if (data_ == nullptr) return;
  if (bytes_ < kLargeBlockBytes) {
    std::free(data_);
  } else {
    unmap_large_memory(data_, bytes_);
  }
}

void WorkMemory::allocate(std::size_t bytes) {
  if (bytes == 0) return;
  if (exceeds_physical_memory(bytes)) {
    errno = ENOMEM;
    allocation_failed();
  }
  if (bytes < kLargeBlockBytes) {
    data_ = std::malloc(bytes);
    if (data_ == nullptr) {
      errno = ENOMEM;
      allocation_failed();
    }
    bytes_ = bytes;
    return;
  }
  // A large block lies on huge pages where the system offers them.
  data_ = map_large_memory(bytes);
  if (data_ == nullptr) allocation_failed();
  bytes_ = bytes;
  page_thread_.reset(new_page_thread());
  if (page_thread_ != nullptr) page_thread_->start(data_, bytes);
}

}  // namespace recio
