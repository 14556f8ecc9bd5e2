// recio/positioned_read.h: reads of a few bytes at chosen offsets of a file,
// for programs that know where the bytes they want lie and read nothing
// else. The system is asked not to read ahead around them, so the pages of
// the file no read reaches stay unread. Failures come back as a status;
// nothing here reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recio {

struct ReadAt {
  std::size_t bytes = 0;  // bytes read; fewer than asked with error 0: the file ends
  int error = 0;          // the error number of the failing call; 0 when none failed
};

class PositionedFile {
 public:
  // Takes the descriptor `fd` (from open_for_walk(), recio/record_walk.h) of
  // a file that can be positioned, and closes it when destroyed.
  explicit PositionedFile(int fd);
  ~PositionedFile();
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // Up to `n` bytes from `offset` of the file into `out`.
  ReadAt read_at(std::int64_t offset, void* out, std::size_t n) const;

 private:
  int fd_;
};

}  // namespace recio
