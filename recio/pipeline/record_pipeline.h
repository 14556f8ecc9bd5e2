// recio/pipeline/record_pipeline.h: a long run of fixed-format statements of one
// learned layout on a unit, with the records built ahead on worker threads
// while the records before them are written. The records reach the unit in
// order through write_built_records(), exactly as one statement per record
// would hand them over: the same bytes in the same system writes, and a
// failure reported after the same records. Only the editing moves to other
// threads; nothing but the calling thread touches a unit or reports.
//
// Threads. The calling thread (the one that runs the statements) maps the
// slots the chunks are built in, starts the workers, hands every chunk to
// the unit, and joins the workers before it unmaps the slots: on the normal
// end, when a report's hook leaves by an exception, and in
// stop_pipeline(), which the end of a run calls before it reports and
// closes the units. It owns the unit, its stream and every report.
//  - A worker owns a piece of a chunk (a stretch of a slot's bytes) from
//    taking it, by a relaxed counter that only shares the pieces out, to the
//    release half of its acq_rel increment of the slot's count of pieces
//    built; it writes nothing else. The calling thread's acquire load that
//    finds the count complete publishes the chunk's bytes to it.
//  - The calling thread reads a slot until it stores, with release, the
//    number of chunks handed over; a worker writes into that slot again only
//    after an acquire load of that number shows the slot free.
//  - A worker reads, without owning them, the RecordSource and what it reads
//    (the caller keeps them unchanged until the call returns), and the
//    pipeline's sizes, set before the workers start.
//  - To stop, the calling thread stores the stop flag and then moves the
//    number handed over on by one (both release); a worker checks the flag
//    (acquire) before it takes a piece and after each look at that number,
//    so it finishes the piece in hand and takes no more, and a waiting one
//    wakes. Then the calling thread joins every worker.
// Threads are started through the system-call table; without memory for the
// slots nothing is built here, and with fewer threads (or none) than asked
// for, the ones there are (or the calling thread) build everything.
#pragma once

#include <cstddef>

#include "recio/report/report.h"

namespace recio {

// The records of a run, built on demand.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Builds records [first, first + count) one after the other at `out`,
  // which has room for exactly their characters; writes nothing else. Called
  // from several threads at once, for different records; must not end the
  // run (no report, no exit).
  virtual void build(std::size_t first, std::size_t count, char* out) const = 0;
};

// Worker threads used when the caller does not say: one per hardware thread
// (at most 8), or none on a machine with one.
unsigned default_record_workers();

// Writes records [0, count) of `source`, each `length` characters with its
// CR LF, on `unit` as `count` statements at `where` would. `workers` threads
// build them while the calling thread hands them to the unit; with none (or
// when no thread can be started) the calling thread builds every chunk
// itself before writing it. Returns true when the last record has been
// handed to the unit (a failure ends the run with its report like the
// statements would), and false, having written nothing, when the memory to
// build in cannot be had: the caller then writes the records by statements.
bool write_records_by_pipeline(int unit, const RecordSource& source, std::size_t length,
                               std::size_t count, const Location& where,
                               unsigned workers = default_record_workers());

// Stops the records being built ahead, if any: every worker finishes the
// piece in hand, takes no more and is joined, and the run of records under
// way hands nothing more to its unit. When this returns no worker thread
// exists. For the end of a run, before the report is written and the units
// are closed; call it from the thread that runs the statements (never from
// a RecordSource). Does nothing when nothing is being built; calling it
// again does nothing more.
void stop_pipeline();

}  // namespace recio
