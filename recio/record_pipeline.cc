// recio/record_pipeline.cc: blocks of records built by worker threads and the
// calling thread, handed to the unit in order by the calling thread.
//
// Block b is built into slot b % slots, which is free once block b - slots has
// been handed over. Any builder takes the next block with a counter; the
// calling thread hands blocks over in order and, while the block it needs is
// not ready, builds a free one itself instead of waiting.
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

// A block holds about this many characters of records.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
constexpr unsigned kMostBuilders = 8;
constexpr std::size_t kNoBlock = std::numeric_limits<std::size_t>::max();

class Pipeline {
 public:
  Pipeline(const RecordSource& source, std::size_t length, std::size_t count, unsigned builders)
      : source_(source),
        length_(length),
        count_(count),
        per_block_(std::max<std::size_t>(1, kBlockBytes / length)),
        blocks_((count + per_block_ - 1) / per_block_),
        slots_(std::min<std::size_t>(2 * std::size_t{builders}, std::max<std::size_t>(blocks_, 1))),
        slot_(slots_) {
    for (Slot& slot : slot_) slot.bytes.reset(new char[per_block_ * length_ + RecordLayout::kSlack]);
    const std::size_t workers = std::min<std::size_t>(builders - 1, blocks_ > 0 ? blocks_ - 1 : 0);
    for (std::size_t i = 0; i < workers; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the calling thread builds what the missing worker would have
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
      for (std::size_t got = slot.block.load(std::memory_order_acquire); got != b;
           got = slot.block.load(std::memory_order_acquire)) {
        std::size_t next = next_.load(std::memory_order_relaxed);
        if (next < blocks_ && next < b + slots_) {
          if (next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
            build_block(next);
          }
          continue;
        }
        slot.block.wait(got, std::memory_order_acquire);  // another builder has block b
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
  std::atomic<std::size_t> next_{0};    // the next block nobody has taken
  std::atomic<std::size_t> handed_{0};  // blocks handed to the unit
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> workers_;
};

}  // namespace

unsigned default_record_builders() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostBuilders);
}

void write_records_built_ahead(int unit, const RecordSource& source, std::size_t length,
                               std::size_t count, const Location& where, unsigned builders) {
  if (count == 0) return;
  Pipeline pipeline(source, length, count, std::clamp(builders, 1u, kMostBuilders));
  pipeline.run(unit, where);
}

}  // namespace recio
