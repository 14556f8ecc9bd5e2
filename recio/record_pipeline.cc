// recio/record_pipeline.cc: chunks of records built by worker threads and
// handed to the unit in order by the calling thread.
//
// A chunk holds the records that fill the unit's buffer once (the first
// chunk those that fill what is left of it), so that every whole chunk goes
// to the file in the one system write the buffer would make of it, straight
// from where it was built. Chunk c is built into slot c % slots, which is
// free once chunk c - slots has been handed over. Workers build a chunk in
// pieces, taken in turn with a counter, so that all of them share even one
// chunk. The calling thread only hands chunks over, so the unit's system
// writes never wait for an edit; with no workers it builds each chunk itself
// first.
#include "recio/record_pipeline.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "recio/write.h"

namespace recio {
namespace {

// A chunk when the unit has no buffer to fill, and a piece of a chunk, hold
// about this many characters of records.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;
constexpr std::size_t kLeastSlots = 4;
constexpr unsigned kMostWorkers = 8;

class Pipeline {
 public:
  Pipeline(const RecordSource& source, std::size_t length, std::size_t count, RecordFit fit,
           unsigned workers)
      : source_(source), length_(length) {
    const std::size_t whole = fit.whole > 0 ? fit.whole : std::max<std::size_t>(1, kChunkBytes / length);
    const std::size_t per_piece = std::max<std::size_t>(1, kPieceBytes / length);
    std::size_t first = 0;
    for (std::size_t records = std::min(fit.now > 0 ? fit.now : whole, count); first < count;
         first += records, records = std::min(whole, count - first)) {
      chunks_.push_back(Chunk{first, records, 0});
      if (workers == 0) continue;
      for (std::size_t at = 0; at < records; at += per_piece) {
        pieces_.push_back(Piece{chunks_.size() - 1, first + at, std::min(per_piece, records - at)});
        ++chunks_.back().pieces;
      }
    }
    slots_ = workers == 0 ? 1 : std::min(std::max<std::size_t>(kLeastSlots, 2 * std::size_t{workers}),
                                         chunks_.size());
    slot_ = std::vector<Slot>(slots_);
    for (Slot& slot : slot_) slot.bytes.reset(new char[whole * length_]);
    for (std::size_t i = 0; i < std::min<std::size_t>(workers, pieces_.size()); ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers, or none: the calling thread builds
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
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const Chunk& chunk = chunks_[c];
      Slot& slot = slot_[c % slots_];
      if (workers_.empty()) {
        source_.build(chunk.first, chunk.count, slot.bytes.get());
      } else {
        for (std::size_t built = slot.built.load(std::memory_order_acquire); built != chunk.pieces;
             built = slot.built.load(std::memory_order_acquire)) {
          slot.built.wait(built, std::memory_order_acquire);
        }
      }
      write_built_records(unit, slot.bytes.get(), length_, chunk.count, c + 1 < chunks_.size(),
                          where);
      slot.built.store(0, std::memory_order_relaxed);
      handed_.store(c + 1, std::memory_order_release);
      handed_.notify_all();
    }
  }

 private:
  struct Chunk {
    std::size_t first = 0;   // its first record
    std::size_t count = 0;   // records
    std::size_t pieces = 0;  // pieces the workers build it in
  };
  struct Piece {
    std::size_t chunk = 0;
    std::size_t first = 0;  // its first record
    std::size_t count = 0;
  };
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::atomic<std::size_t> built{0};  // pieces of its chunk built so far
  };

  void work() {
    for (;;) {
      const std::size_t next = next_piece_.fetch_add(1, std::memory_order_relaxed);
      if (next >= pieces_.size()) return;
      const Piece& piece = pieces_[next];
      // The slot is free once the chunk slots_ before this one is handed over.
      for (;;) {
        if (stopping_.load()) return;
        const std::size_t handed = handed_.load(std::memory_order_acquire);
        if (piece.chunk < handed + slots_) break;
        handed_.wait(handed, std::memory_order_acquire);
      }
      const Chunk& chunk = chunks_[piece.chunk];
      Slot& slot = slot_[piece.chunk % slots_];
      source_.build(piece.first, piece.count,
                    slot.bytes.get() + (piece.first - chunk.first) * length_);
      if (slot.built.fetch_add(1, std::memory_order_acq_rel) + 1 == chunk.pieces) {
        slot.built.notify_all();
      }
    }
  }

  const RecordSource& source_;
  const std::size_t length_;
  std::vector<Chunk> chunks_;
  std::vector<Piece> pieces_;
  std::size_t slots_ = 1;
  std::vector<Slot> slot_;
  std::atomic<std::size_t> next_piece_{0};  // the next piece no worker has taken
  std::atomic<std::size_t> handed_{0};      // chunks handed to the unit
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
  Pipeline pipeline(source, length, count, records_that_fit(unit, length),
                    std::min(workers, kMostWorkers));
  pipeline.run(unit, where);
}

}  // namespace recio
