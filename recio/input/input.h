// recio/input/input.h: the input buffer of a formatted unit, as seen by one read
// statement. The bytes read ahead but not yet consumed are
// buffer[in_pos, in_end); they outlive the statement and start the next one on
// the same unit. The buffer is refilled from the unit's stream only when it is
// empty and a byte is needed, with a request of 80 bytes that takes whatever
// the read delivers, so on a console or a pipe a statement never waits for
// input beyond the line it needs. The free-form reader and line input work on
// an InputBuffer; the unit owns the bytes, the InputBuffer only borrows them.
#pragma once

#include <cstddef>
#include <vector>

#include "recio/sys/stream.h"

namespace recio {

class Unit;

// The pseudo-character that stands for the end of the input.
inline constexpr int kEndOfInput = -1;
// Bytes asked for by one refill.
inline constexpr std::size_t kRefillSize = 80;

class InputBuffer {
 public:
  InputBuffer(std::vector<char>& buffer, std::size_t& in_pos, std::size_t& in_end,
              Stream& stream);
  // The unit's record buffer and stream; the unit must have a stream.
  explicit InputBuffer(Unit& unit);
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // The next byte (0 to 255) without consuming it, or kEndOfInput. Once the
  // end has been met, every later call returns it again without asking the
  // stream. A failed read counts as the end; read_error() keeps its errno.
  int peek();
  // Consumes and returns the next byte, or returns kEndOfInput.
  int take();
  // Consumes the byte that peek() returned; nothing at the end of the input.
  void skip();
  // A refill delivered no byte (end of file) or failed.
  bool met_end() const { return at_end_; }
  // errno of the read that failed; 0 when none failed.
  int read_error() const { return read_error_; }
  // Moves the unconsumed bytes to the front of the buffer. Called once, when
  // the statement ends.
  void finish();
  // The byte `ahead` places after the next one (0: the next) without
  // consuming anything, or kEndOfInput. Reads more, after the bytes held,
  // only while fewer are held.
  int peek_ahead(std::size_t ahead);

 private:
  bool refill();
  bool read_more();

  std::vector<char>& buffer_;
  std::size_t& pos_;
  std::size_t& end_;
  Stream& stream_;
  bool at_end_ = false;
  int read_error_ = 0;
};

// Outcome of line input.
enum class LineStatus : unsigned char {
  kRead,       // the item holds the line
  kEndOfFile,  // the input ended before the first byte of the line
  kReadError,  // a read failed while the rest of the line was passed over
};

// Line input: one line into `item`, `length` bytes, blank-filled. Takes bytes
// up to `length`, or to an LF, a CR or the end of the input; CR LF is one line
// end, a lone CR ends the line and leaves the next byte for the next
// statement. When the value filled before its line ended, the rest of the line
// is passed over through its LF (the end of the input there is no error);
// `longer`, when given, is then set when the bytes passed over hold anything
// but blanks and the line's end (LF, CR LF, or a CR at the end of the input).
LineStatus read_line(InputBuffer& input, char* item, std::size_t length,
                     bool* longer = nullptr);

// What the start of a text input says of its encoding.
enum class InputStart : unsigned char {
  kPlain,  // bytes as they are (a UTF-8 byte-order mark has been passed over)
  kUtf16,  // UTF-16: a byte-order mark (FF FE or FE FF), or none and a NUL
            // as every second byte of the first line; left in place
};
// Looks at the start of an input: passes over a UTF-8 byte-order mark (EF BB
// BF) and tells UTF-16, marked or not. A byte is asked for only while the
// bytes so far begin a mark, or while a first line that begins with a NUL in
// one of its first two bytes lasts, so a console is never waited on past the
// line the statement reads anyway.
InputStart pass_byte_order_mark(InputBuffer& input);

}  // namespace recio
