// app/tables.h: the program's work tables. Each table is sized once, when its
// extents are known, after the size check; its memory is taken straight from
// the system and is not cleared (the stages that fill a table say what it
// holds). A table is never resized and lives until the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "app/heads/varnel_reading.h"
#include "recio/work_memory.h"

namespace varnel {

template <class T>
class WorkTable {
 public:
  WorkTable() = default;
  WorkTable(const WorkTable&) = delete;
  WorkTable& operator=(const WorkTable&) = delete;

  // Size check, then allocation (which ends the run with "Allocation would
  // exceed memory limit" when the system cannot provide the memory; an empty
  // table never fails). Called once per table. A text table passes the
  // length of one entry as `element_size`.
  void allocate(std::initializer_list<std::int64_t> extents, std::size_t element_size = sizeof(T)) {
    const std::size_t bytes = checked_table_bytes(extents, element_size);
    memory_.allocate(bytes);
    data_ = static_cast<T*>(memory_.data());
    count_ = bytes / sizeof(T);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  recio::WorkMemory memory_;
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace varnel
