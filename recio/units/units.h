// recio/units/units.h: the unit table. A unit is a numbered connection between the
// statements and a stream. The table owns every connected unit; each unit owns
// its stream, its record buffer and its format cache from connection to CLOSE
// or to the end of the run. Statements find their unit here, check the
// direction, and end their write statements here. The program itself connects
// and disconnects units through recio/connect.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/connect.h"
#include "recio/report/report.h"
#include "recio/sys/os.h"
#include "recio/sys/stream.h"

namespace recio {

enum class Action : std::uint8_t { kRead, kWrite, kReadWrite };
enum class EndFile : std::uint8_t {
  kNotAtEnd,  // data may follow the position; a write statement cuts the file
  kAtEnd,     // the position is the end of the file
  kAfterEnd,  // a read met the end of the file
};
enum class Direction : std::uint8_t { kRead, kWrite };

// What a layer above keeps per unit (the parsed formats of the format
// interpreter, the look-ahead of the record framing): the unit owns it and
// destroys it with itself; only the layer that made it looks inside.
class UnitCache {
 public:
  virtual ~UnitCache() = default;
};

// Reading state of a binary record file between the operations of a statement.
struct BinaryState {
  std::int64_t left = 0;   // data bytes of the current subrecord not yet taken
  bool continued = false;  // the current subrecord's leading marker was negative
};

struct Unit {
  int number = 0;
  std::unique_ptr<Stream> stream;  // null only while OPEN is creating the unit
  Form form = Form::kFormatted;
  Action action = Action::kReadWrite;
  EndFile end_file = EndFile::kNotAtEnd;
  std::string file_name;  // as given, trailing blanks included; empty: none
  bool inside_record = false;
  BinaryState binary;
  // Binary units on a file that can seek: made by the first read statement.
  std::unique_ptr<UnitCache> ahead;
  // Formatted units: the output record under construction, or the input read
  // ahead but not consumed, which is buffer[in_pos, in_end). Connection
  // leaves it empty with room for 512 bytes (256 for unit 0); binary units
  // have none.
  std::vector<char> buffer;
  std::size_t in_pos = 0;
  std::size_t in_end = 0;
  std::unique_ptr<UnitCache> formats;
  // A stream that writes in larger pieces than kFileBufferSize may meet a
  // failure at a record written by an earlier statement: where the last few
  // runs of write statements at one location began (file offsets), so that
  // the failure is reported at that record's statement.
  struct WritePlace {
    std::int64_t from = 0;
    Location where;
  };
  std::vector<WritePlace> write_places;

  // Unit table links.
  std::uint32_t priority = 0;
  Unit* left = nullptr;
  Unit* right = nullptr;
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
// Closes the unit's stream (results ignored), takes it out of the table and
// frees it.
void discard_unit(Unit* unit);
// The failure `error` of a stream call on `unit` made at `context`, reported
// at the statement whose record met it.
[[noreturn]] void report_stream_failure(const Unit& unit, const StatementContext& context,
                                        int error);

// The connected unit of that number, or null. Tries the three-entry cache first.
Unit* find_unit(int number);
// The connected unit, or a new unit without a stream, inserted into the table.
Unit* find_or_create_unit(int number);
// Checks that `unit` allows the transfer; a failure reports at `context`:
// "Cannot read from file opened for WRITE" / "Cannot write to file opened for READ".
void check_direction(const Unit& unit, Direction direction, const StatementContext& context);
// Ends a write statement on a sequential unit, after its records have been
// handed to the stream: cuts the file at the position if it was not at its
// end (not at end -> at end; after end -> at end). A failed cut reports an
// operating-system failure at `context`.
void end_write_statement(Unit& unit, const StatementContext& context);
// Hands one completed record's bytes to the unit's stream; a failure reports
// an operating-system failure at `context`.
void write_to_unit(Unit& unit, const char* bytes, std::size_t n, const StatementContext& context);
// Hands `count` records of `length` bytes each, one after the other at
// `records`, to the unit's stream as `count` calls of write_to_unit() would;
// `more_follow` as for Stream::write_records().
void write_records_to_unit(Unit& unit, const char* records, std::size_t length,
                           std::size_t count, bool more_follow, const StatementContext& context);
// The unit's file name without trailing blanks; empty when the unit is not
// in the table or has no name. Valid while the unit stays connected.
std::string_view unit_file_name(int number);
// The place a report of a statement at `context` names.
Locus locus_of(const StatementContext& context);
// A statement at `context` failed: its report, with the unit's file name
// from the table (see recio/report/report.h).
[[noreturn]] void generate_error(const StatementContext& context, ErrorKind kind,
                                 const char* message = nullptr);
[[noreturn]] void generate_error(const StatementContext& context, ErrorKind kind,
                                 std::initializer_list<std::string_view> message);
[[noreturn]] void internal_error(const StatementContext* context, const char* message);
// Closes every connected unit; reports nothing. Called at the end of the run.
void close_all_units();
// Connects the console units 5 (stdin), 6 (stdout) and 0 (stderr); a unit
// already connected stays as it is.
void connect_consoles();

}  // namespace recio
