// recio/pipeline/record_pipeline.cc: chunks of records built by worker threads and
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
#include "recio/pipeline/record_pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "recio/statement/built_records.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/thread.h"

namespace recio {
namespace {

// A chunk when the unit has no buffer to fill, and a piece of a chunk, hold
// about this many characters of records.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;
constexpr std::size_t kLeastSlots = 4;
constexpr unsigned kMostWorkers = 8;
constexpr std::size_t kMostSlots = 2 * kMostWorkers;

class Pipeline {
 public:
  Pipeline(const RecordSource& source, std::size_t length, std::size_t count, RecordFit fit,
           unsigned workers)
      : source_(source),
        length_(length),
        count_(count),
        whole_(fit.whole > 0 ? fit.whole : std::max<std::size_t>(1, kChunkBytes / length)),
        first_(std::min(fit.now > 0 ? fit.now : whole_, count)),
        chunks_(1 + (count - first_ + whole_ - 1) / whole_),
        per_piece_(std::max<std::size_t>(1, kPieceBytes / length)),
        pieces_per_whole_((whole_ + per_piece_ - 1) / per_piece_),
        pieces_first_((first_ + per_piece_ - 1) / per_piece_),
        pieces_(chunks_ == 1 ? pieces_first_
                             : pieces_first_ + (chunks_ - 2) * pieces_per_whole_ +
                                   chunk_at(chunks_ - 1).pieces) {
    const std::size_t slots =
        workers == 0 ? 1 : std::min(std::max<std::size_t>(kLeastSlots, 2 * std::size_t{workers}), chunks_);
    // The slots' memory is the run's to do without: when it cannot be had,
    // nothing is built here and the caller writes its statements.
    memory_bytes_ = slots * whole_ * length_;
    memory_ = static_cast<char*>(map_large_memory(memory_bytes_));
    if (memory_ == nullptr) return;
    for (std::size_t i = 0; i < slots; ++i) slot_[i].bytes = memory_ + i * whole_ * length_;
    slots_ = slots;
    if (workers == 0) return;
    for (std::size_t i = 0; i < std::min<std::size_t>(workers, pieces_); ++i) {
      // Fewer workers, or none, when the system gives no more threads: the
      // ones started (or the calling thread) build every piece.
      if (!workers_[workers_count_].start(&Pipeline::work_on, this)) break;
      ++workers_count_;
    }
  }

  // Stops the workers, also when a report's hook leaves run() by an
  // exception, and gives the slots' memory back.
  ~Pipeline() {
    stop();
    unmap_large_memory(memory_, memory_bytes_);
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool ready() const { return slots_ > 0; }

  // Makes the workers finish the piece in hand and take no more, and joins
  // them; run() then hands nothing more over. By the calling thread; again
  // does nothing more.
  void stop() {
    stopped_ = true;
    if (workers_count_ == 0) return;
    stopping_.store(true, std::memory_order_release);
    handed_.fetch_add(1, std::memory_order_release);  // wakes a worker waiting for a slot
    wake_waiters(handed_);
    for (std::size_t i = 0; i < workers_count_; ++i) workers_[i].join();
    workers_count_ = 0;
  }

  void run(int unit, const Location& where) {
    for (std::size_t c = 0; c < chunks_; ++c) {
      if (stopped_) return;
      const Chunk chunk = chunk_at(c);
      Slot& slot = slot_[c % slots_];
      if (workers_count_ == 0) {
        source_.build(chunk.first, chunk.count, slot.bytes);
      } else {
        for (std::size_t built = slot.built.load(std::memory_order_acquire); built != chunk.pieces;
             built = slot.built.load(std::memory_order_acquire)) {
          wait_for_change(slot.built, built);
        }
      }
      write_built_records(unit, slot.bytes, length_, chunk.count, c + 1 < chunks_, where);
      slot.built.store(0, std::memory_order_relaxed);
      handed_.store(c + 1, std::memory_order_release);
      wake_waiters(handed_);
    }
  }

 private:
  // The first chunk holds first_ records, each other one whole_ (the last
  // what is left); a chunk is built in pieces of per_piece_ records.
  struct Chunk {
    std::size_t first = 0;   // its first record
    std::size_t count = 0;   // records
    std::size_t pieces = 0;  // pieces the workers build it in
  };
  Chunk chunk_at(std::size_t c) const {
    const std::size_t first = c == 0 ? 0 : first_ + (c - 1) * whole_;
    const std::size_t count = c == 0 ? first_ : std::min(whole_, count_ - first);
    return Chunk{first, count, (count + per_piece_ - 1) / per_piece_};
  }

  struct Slot {
    char* bytes = nullptr;
    std::atomic<std::size_t> built{0};  // pieces of its chunk built so far
  };

  static void* work_on(void* self) {
    static_cast<Pipeline*>(self)->work();
    return nullptr;
  }

  void work() {
    for (;;) {
      if (stopping_.load(std::memory_order_acquire)) return;
      const std::size_t next = next_piece_.fetch_add(1, std::memory_order_relaxed);
      if (next >= pieces_) return;
      const std::size_t c = next < pieces_first_ ? 0 : 1 + (next - pieces_first_) / pieces_per_whole_;
      const std::size_t piece = c == 0 ? next : (next - pieces_first_) % pieces_per_whole_;
      // The slot is free once the chunk slots_ before this one is handed
      // over. The number is read before the flag: a number moved on by the
      // stop comes with the flag set.
      for (;;) {
        const std::size_t handed = handed_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire)) return;
        if (c < handed + slots_) break;
        wait_for_change(handed_, handed);
      }
      const Chunk chunk = chunk_at(c);
      const std::size_t offset = piece * per_piece_;
      Slot& slot = slot_[c % slots_];
      source_.build(chunk.first + offset, std::min(per_piece_, chunk.count - offset),
                    slot.bytes + offset * length_);
      if (slot.built.fetch_add(1, std::memory_order_acq_rel) + 1 == chunk.pieces) {
        wake_waiters(slot.built);
      }
    }
  }

  const RecordSource& source_;
  const std::size_t length_;
  const std::size_t count_;
  const std::size_t whole_;             // records of a whole chunk
  const std::size_t first_;             // records of the first chunk
  const std::size_t chunks_;
  const std::size_t per_piece_;         // records of a whole piece
  const std::size_t pieces_per_whole_;  // pieces of a whole chunk
  const std::size_t pieces_first_;      // pieces of the first chunk
  const std::size_t pieces_;            // pieces of all chunks (the last one may be short)
  char* memory_ = nullptr;  // all slots, one after the other
  std::size_t memory_bytes_ = 0;
  std::size_t slots_ = 0;
  std::array<Slot, kMostSlots> slot_;
  std::atomic<std::size_t> next_piece_{0};  // the next piece no worker has taken
  std::atomic<std::size_t> handed_{0};      // chunks handed to the unit
  std::atomic<bool> stopping_{false};       // the workers are to take no more pieces
  bool stopped_ = false;                    // the calling thread's own note of the stop
  std::array<Thread, kMostWorkers> workers_;
  std::size_t workers_count_ = 0;           // workers started and not yet joined
};

// The pipeline whose records are being written, for stop_pipeline();
// set and read by the calling thread only.
Pipeline* building_now = nullptr;

}  // namespace

unsigned default_record_workers() {
  const unsigned threads = std::thread::hardware_concurrency();
  return threads > 1 ? std::min(threads, kMostWorkers) : 0;
}

bool write_records_by_pipeline(int unit, const RecordSource& source, std::size_t length,
                               std::size_t count, const Location& where, unsigned workers) {
  if (count == 0) return true;
  Pipeline pipeline(source, length, count, records_that_fit(unit, length),
                    std::min(workers, kMostWorkers));
  if (!pipeline.ready()) return false;
  // Cleared however the run is left: by its end, or by a report's hook.
  struct Building {
    explicit Building(Pipeline* pipeline) { building_now = pipeline; }
    ~Building() { building_now = nullptr; }
  } building(&pipeline);
  pipeline.run(unit, where);
  return true;
}

void stop_pipeline() {
  if (building_now != nullptr) building_now->stop();
}

}  // namespace recio
