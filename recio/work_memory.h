// recio/work_memory.h: fresh memory for a program's work tables, blocks that
// are sized once, filled once and kept until the end of the run. A block is
// taken straight from the system and not cleared; a large one lies on huge
// pages, and its pages are asked for ahead on another thread while the run
// goes on, so that the stage that fills it does not stop at each first
// touch. Memory that cannot be had ends the run with the operating-system
// report; nothing here knows the program's tables or their size rules.
#pragma once

#include <cstddef>
#include <memory>

namespace recio {

class PageThread;

class WorkMemory {
 public:
  WorkMemory();
  WorkMemory(const WorkMemory&) = delete;
  WorkMemory& operator=(const WorkMemory&) = delete;
  // Waits for the block's page thread, if one runs, then gives the block back.
  ~WorkMemory();

  // Takes `bytes` of fresh memory; once per block. 0 bytes takes nothing and
  // never fails. Ends the run with "Operating system error: " and the
  // system's description, then "Allocation would exceed memory limit"
  // (status 1), when the system refuses the block or the machine could never
  // hold it.
  void allocate(std::size_t bytes);

  void* data() const { return data_; }  // null until allocated, and for 0 bytes
  std::size_t size() const { return bytes_; }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
  // The page thread of a large block; none when it could not be had.
  std::unique_ptr<PageThread, void (*)(PageThread*)> page_thread_;
};

}  // namespace recio
