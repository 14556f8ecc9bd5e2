// recio/record_pipeline.cc: blocks of records built by worker threads and
// handed to the unit in order by the calling thread.
//
// Block b is built into slot b % slots, which is free once block b - slots has
// been handed over; workers take blocks in turn with a counter. The calling
// thread only hands blocks over, so the unit's system writes never wait for
// an edit; with no workers it builds each block itself first.
#include "recio/record_pipeline.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "recio/record_layout.h"
#include "recio/write.h"

namespace recio {
namespace {

// A block holds about this many characters of records, and there are this
// many slots (at least two per worker): enough that a worker rarely waits
// for the calling thread to hand a slot's block over.
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;
constexpr std::size_t kLeastSlots = 16;
constexpr unsigned kMostWorkers = 8;
constexpr std::size_t kNoBlock = std::numeric_limits<std::size_t>::max();

class Pipeline {
 public:
  Pipeline(const RecordSource& source, std::size_t length, std::size_t count, unsigned workers)
      : source_(source),
        length_(length),
        count_(count),
        per_block_(std::max<std::size_t>(1, kBlockBytes / length)),
        blocks_((count + per_block_ - 1) / per_block_),
        slots_(workers == 0 ? 1
                            : std::min(std::max<std::size_t>(kLeastSlots, 2 * std::size_t{workers}),
                                       blocks_)),
        slot_(slots_) {
    for (Slot& slot : slot_) slot.bytes.reset(new char[per_block_ * length_ + RecordLayout::kSlack]);
    for (std::size_t i = 0; i < std::min<std::size_t>(workers, blocks_); ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers; with none the calling thread builds
      }
    }
  }

  // Stops the workers, also when a report's hook leaves run() by an exception.
  ~Pipeline() {
    stopping_.store(true);
    handed_.fetch_add(1);
    handed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  void run(int unit, const Location& where) {
    for (std::size_t b = 0; b < blocks_; ++b) {
      Slot& slot = slot_[b % slots_];
      if (workers_.empty()) {
        build_block(b);
      } else {
        for (std::size_t got = slot.block.load(std::memory_order_acquire); got != b;
             got = slot.block.load(std::memory_order_acquire)) {
          slot.block.wait(got, std::memory_order_acquire);
        }
      }
      write_built_records(unit, slot.bytes.get(), length_, records_in(b), where);
      handed_.store(b + 1, std::memory_order_release);
      handed_.notify_all();
    }
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::atomic<std::size_t> block{kNoBlock};  // the block it holds, built
  };

  std::size_t records_in(std::size_t block) const {
    return std::min(per_block_, count_ - block * per_block_);
  }

  void build_block(std::size_t block) {
    Slot& slot = slot_[block % slots_];
    source_.build(block * per_block_, records_in(block), slot.bytes.get());
    slot.block.store(block, std::memory_order_release);
    slot.block.notify_all();
  }

  void work() {
    for (;;) {
      const std::size_t block = next_.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks_) return;
      // Its slot is free once the block slots_ before it has been handed over.
      for (;;) {
        if (stopping_.load()) return;
        const std::size_t handed = handed_.load(std::memory_order_acquire);
        if (block < handed + slots_) break;
        handed_.wait(handed, std::memory_order_acquire);
      }
      build_block(block);
    }
  }

  const RecordSource& source_;
  const std::size_t length_;
  const std::size_t count_;
  const std::size_t per_block_;
  const std::size_t blocks_;
  const std::size_t slots_;
  std::vector<Slot> slot_;
  std::atomic<std::size_t> next_{0};    // the next block no worker has taken
  std::atomic<std::size_t> handed_{0};  // blocks handed to the unit
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> workers_;
};

}  // namespace

unsigned default_record_workers() {
  const unsigned threads = std::thread::hardware_concurrency();
  return threads > 1 ? std::min(threads, kMostWorkers) : 0;
}

void write_records_built_ahead(int unit, const RecordSource& source, std::size_t length,
                               std::size_t count, const Location& where, unsigned workers) {
  if (count == 0) return;
  Pipeline pipeline(source, length, count, std::min(workers, kMostWorkers));
  pipeline.run(unit, where);
}

}  // namespace recio
