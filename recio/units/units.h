// recio/units/units.h: the unit table. A unit is a numbered connection between the
// statements and a stream. The table owns every unit; each unit owns its
// stream, its record buffer and its caches from connection to CLOSE or to the
// end of the run. Statements find their unit here; the unit checks their
// direction, takes their records and ends their write statements. The
// program itself connects and disconnects units through recio/connect.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recio/report/report.h"
#include "recio/sys/os.h"
#include "recio/sys/stream.h"
#include "recio/units/connection.h"
#include "recio/units/unit_status.h"
#include "recio/units/write_ledger.h"

namespace recio {

enum class Action : std::uint8_t { kRead, kWrite, kReadWrite };
enum class EndFile : std::uint8_t {
  kNotAtEnd,  // data may follow the position; a write statement cuts the file
  kAtEnd,     // the position is the end of the file
  kAfterEnd,  // a read met the end of the file
};
enum class Direction : std::uint8_t { kRead, kWrite };

class FormatCache;
class Prefetch;

// A cache that a layer above keeps per unit (the parsed formats of the
// format interpreter, the prefetch of the record framing), typed here but
// made only by that layer: obtain() is called only where T is complete, and
// the deleter it stores frees the cache with the unit.
template <typename T>
class UnitCache {
 public:
  T* get() const { return held_.get(); }
  T& obtain() {
    if (held_ == nullptr) held_ = Held(new T(), [](T* made) { delete made; });
    return *held_;
  }

 private:
  using Held = std::unique_ptr<T, void (*)(T*)>;
  Held held_{nullptr, nullptr};
};

// Reading state of a binary record file between the operations of a statement.
struct BinaryState {
  std::int64_t left = 0;       // data bytes of the current subrecord not yet taken
  bool continued = false;      // the current subrecord's leading marker was negative
  bool inside_record = false;  // a record is begun and not yet finished
};

// A formatted unit's record buffer: the output record under construction, or
// the input read ahead but not consumed, which is bytes[in_pos, in_end).
struct RecordBuffer {
  std::vector<char> bytes;
  std::size_t in_pos = 0;
  std::size_t in_end = 0;
  bool input_begun = false;  // a read statement has looked at the unit's first input
};

// The console units, connected at the start of a run.
inline constexpr int kConsoleInputUnit = 5;
inline constexpr int kConsoleOutputUnit = 6;
inline constexpr int kConsoleErrorUnit = 0;
constexpr bool is_console_unit(int number) {
  return number == kConsoleInputUnit || number == kConsoleOutputUnit ||
         number == kConsoleErrorUnit;
}

// A unit from its connection to its CLOSE or the end of the run. It owns its
// stream, its record buffer and its caches, and keeps its end-of-file state,
// which only its own transitions change.
class Unit {
 public:
  explicit Unit(int number) : number_(number) {}
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // ---- Connection

  // Connects the unit, which has no stream yet, to `stream`. `file_name` is
  // kept as given, trailing blanks included. A console output unit, and a
  // unit whose file is empty or has no length, start at the end of the file;
  // every other starts not at end. A formatted unit's record buffer has room
  // for kRecordBufferSize bytes (256 for the console error unit); a binary
  // unit has none.
  void connect(std::unique_ptr<Stream> stream, Form form, Action action,
               std::string_view file_name);
  bool connected() const { return stream_ != nullptr; }
  // CLOSE's flush at `where`: data that cannot reach the file fails it.
  UnitStatus flush(const Location& where);
  // Closes the stream (results ignored); the unit has none after.
  void disconnect();

  int number() const { return number_; }
  Stream& stream() const { return *stream_; }  // connected units only
  Form form() const { return form_; }
  Action action() const { return action_; }
  EndFile end_file() const { return end_file_; }
  // As given, trailing blanks included; empty: none.
  const std::string& file_name() const { return file_name_; }

  // ---- End of file

  // A read met the end of the file.
  void met_end_of_file() { end_file_ = EndFile::kAfterEnd; }
  // A read statement at `where` begins: written bytes the stream still
  // holds will reach the file before it reads.
  void begin_read(const Location& where);
  // Ends a write statement, after its records have been handed to the
  // stream: cuts the file at the position if it was not at its end (not at
  // end -> at end; after end -> at end). A failed cut fails the statement
  // at `where`.
  UnitStatus end_write_statement(const Location& where);

  // ---- Transfers

  // Whether the unit's file was opened for transfers in `direction`.
  bool allows(Direction direction) const {
    return action_ != (direction == Direction::kRead ? Action::kWrite : Action::kRead);
  }
  // Hands one completed record's bytes, written by the statement at `where`,
  // to the stream. When the stream writes in larger pieces than
  // kFileBufferSize, the unit's write ledger takes them and decides where a
  // failure is met, as a buffer of kFileBufferSize bytes would meet it.
  UnitStatus write(const char* bytes, std::size_t n, const Location& where);
  // Hands `count` records of `length` bytes each, one after the other at
  // `records`, to the stream as `count` calls of write() would;
  // `more_follow` as for Stream::write_pieces().
  UnitStatus write_records(const char* records, std::size_t length, std::size_t count,
                           bool more_follow, const Location& where);

  // ---- What the statements keep on the unit

  RecordBuffer& record_buffer() { return record_; }
  const RecordBuffer& record_buffer() const { return record_; }
  // The record buffer, for an output record: input read ahead is dropped.
  std::vector<char>& output_record() {
    record_.in_pos = record_.in_end = 0;
    return record_.bytes;
  }
  BinaryState& binary_state() { return binary_; }
  UnitCache<FormatCache>& formats() { return formats_; }
  UnitCache<Prefetch>& prefetch() { return prefetch_; }

 private:
  // The stream's written bytes go to the file at the statement at `where`,
  // through the ledger when the unit has one.
  UnitStatus flush_stream(const Location& where);

  int number_;
  std::unique_ptr<Stream> stream_;
  Form form_ = Form::kFormatted;
  Action action_ = Action::kReadWrite;
  EndFile end_file_ = EndFile::kNotAtEnd;
  std::string file_name_;
  RecordBuffer record_;
  BinaryState binary_;
  UnitCache<FormatCache> formats_;    // formatted units
  UnitCache<Prefetch> prefetch_;   // binary units on a file that can seek
  // A stream that writes in larger pieces than kFileBufferSize: its writes
  // and flushes, and which of its statements a failure meets.
  std::optional<WriteLedger> ledger_;
};

// Room a formatted unit's record buffer starts with.
inline constexpr std::size_t kRecordBufferSize = 512;

// `text` without its trailing blanks.
std::string_view without_trailing_blanks(std::string_view text);
// The identity of the file of `status`; none for anything but a regular file.
FileIdentity identity_of(const FileStatus& status);
// The identity of the file behind `stream`; none for anything but a regular file.
FileIdentity identity_of_stream(const Stream& stream);
// The first unit connected to the file of identity `file`, or, for a unit
// whose file has no identity, to the name `name` (compared without trailing
// blanks); null when none is.
const Unit* unit_connected_to(const FileIdentity& file, std::string_view name);

// The connected unit of that number, or null. Tries the three-entry cache first.
Unit* find_unit(int number);
// The connected unit, or a new unit without a stream, inserted into the table.
Unit* find_or_create_unit(int number);
// Disconnects the unit, takes it out of the table and frees it.
void discard_unit(Unit* unit);
// The unit's file name without trailing blanks; empty when the unit is not
// in the table or has no name. Valid while the unit stays connected.
std::string_view unit_file_name(int number);
// The place a report of a statement at `context` names: the unit's file
// name comes from the table.
Locus locus_of(const StatementContext& context);
// Closes every connected unit; reports nothing. Called at the end of the run.
void close_all_units();
// Connects the console units: input (stdin), output (stdout) and error
// (stderr); a unit already connected stays as it is.
void connect_consoles();

}  // namespace recio
