// app/tables.h: the program's work tables. Each table is sized once, when its
// extents are known, after the size check; its memory is taken straight from
// the system and is not cleared (the stages that fill a table say what it
// holds). A table is never resized and lives until the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "recio/sys/large_memory.h"

namespace varnel {

// The table's size in bytes for `extents` (each below 1 counting as 0) of
// elements of `element_size` bytes. Ends the run with the size-check report
// when a partial product of the extents exceeds 2147483647 or the size
// exceeds 4294967295 bytes.
std::size_t checked_table_bytes(std::initializer_list<std::int64_t> extents,
                                std::size_t element_size);

// `bytes` of fresh memory, on huge pages where the system offers them for a
// large table. Ends the run with "Allocation would exceed memory limit" when
// the system cannot provide it; an empty table (0 bytes) never fails.
void* allocate_table_memory(std::size_t bytes);
void release_table_memory(void* memory, std::size_t bytes);

// For a large table, starts asking the system for all of its pages on
// another thread while the run goes on (the dialog, the heads file), so that
// the stage that fills the table does not stop at each first touch; nothing
// for a small table.
void make_table_resident(recio::PagesAhead& ahead, void* memory, std::size_t bytes);

template <class T>
class WorkTable {
 public:
  WorkTable() = default;
  WorkTable(const WorkTable&) = delete;
  WorkTable& operator=(const WorkTable&) = delete;
  ~WorkTable() {
    pages_ahead_.wait();
    release_table_memory(data_, count_ * sizeof(T));
  }

  // Size check, then allocation. Called once per table. A text table passes
  // the length of one entry as `element_size`.
  void allocate(std::initializer_list<std::int64_t> extents, std::size_t element_size = sizeof(T)) {
    const std::size_t bytes = checked_table_bytes(extents, element_size);
    data_ = static_cast<T*>(allocate_table_memory(bytes));
    count_ = bytes / sizeof(T);
    make_table_resident(pages_ahead_, data_, bytes);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
  recio::PagesAhead pages_ahead_;
};

}  // namespace varnel
