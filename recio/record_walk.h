// recio/record_walk.h: a walk through a binary record file, record by record,
// for programs that look at a whole file rather than read it with
// statements. It follows the framing of the read statements (recio/binary_read.h)
// exactly, but a failure comes back as a status instead of ending the run,
// and walk_message() gives the very text the statement's report would carry.
// The walk also counts positions, record lengths and trailing markers that
// do not repeat their leading marker, which the statements never read. A walk
// straight through a file whose records repeat a few sizes has the records
// ahead asked for, as a read statement's unit has (recio/binary/prefetch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recio/binary/walk_status.h"
#include "recio/report/location.h"

namespace recio {

// The message a read statement's report shows for `status` (not kNone).
const char* walk_message(const WalkStatus& status);
// The whole report a read statement at `context` on a unit connected to
// `file_name` ends the run with for `status`: its location line and its
// message line, each with its line feed.
std::string walk_report(const WalkStatus& status, const StatementContext& context,
                        std::string_view file_name);
// The whole report a statement at `context` on a unit connected to
// `file_name` (empty: the unit's file is not named) ends the run with for a
// failure of the text `message`, as walk_report() lays it out.
std::string statement_report(const StatementContext& context, std::string_view file_name,
                             std::string_view message);
// The whole report of a failed check of the program's own that names no
// statement (the size check of a table): its message line alone.
std::string check_report(std::string_view message);

struct TrailerMismatch {
  std::int64_t offset = 0;   // of the trailing marker; -1 when not known
  std::int32_t leading = 0;  // the subrecord's leading marker
  std::int32_t trailing = 0;
};

// A file opened for a walk: its descriptor, or -1 and the error number.
struct WalkFile {
  int fd = -1;
  int error = 0;
  // The Windows device `path` names, when that is why it was not opened.
  std::string device;
};

// Opens the file at `path` for a walk: for reading only, untranslated. "-"
// stands for standard input, of which a duplicate is given. A device is
// never opened (a serial port could keep a read waiting for ever): a path
// that names one fails with EINVAL and the device's name.
WalkFile open_for_walk(const std::string& path);
// The Windows device `path` names in place of a file; empty for a file, for
// "-", and always elsewhere.
std::string device_named_by(const std::string& path);
// Up to `most` bytes from the start of the regular file open on `fd`, read
// without moving its position; empty for anything else or when the read
// fails.
std::string first_bytes(int fd, std::size_t most);

class RecordWalk {
 public:
  // Walks the file open on `fd` from its current position, which counts as
  // offset 0; the walk owns `fd` and closes it. Trailing markers are read
  // and compared with their leading marker.
  explicit RecordWalk(int fd);
  ~RecordWalk();
  RecordWalk(const RecordWalk&) = delete;
  RecordWalk& operator=(const RecordWalk&) = delete;

  // The next record's leading marker, as a read statement begins.
  WalkStatus begin();
  // The record's next `n` data bytes into `out`, as the items of a statement.
  WalkStatus take(void* out, std::int64_t n);
  // The record's next `n` data bytes passed over, with the failures of take().
  WalkStatus pass(std::int64_t n);
  // The rest of the record passed over, as a statement's end does: data
  // missing from the end of the file is no failure here.
  WalkStatus finish();
  // The rest of the record passed over; data missing from the end of the
  // file fails with kCutShort.
  WalkStatus pass_rest();
  // Moves to `position` bytes from the start of the walk, where an earlier
  // walk of the same file saw a record begin: the next begin() reads the
  // leading marker there, and a record under way is left. On a regular
  // file it makes no system call: the next read starts there. A stream that
  // cannot seek (a pipe) fails with kOs and ESPIPE, and the walk stays
  // where it was.
  WalkStatus move_to(std::int64_t position);
  // Asks the system for the `n` bytes from `position` (bytes from the start
  // of the walk), which the walk will read later, so that they are on their
  // way meanwhile. A request only: nothing a walk meets changes, and a
  // stream that takes no requests (a pipe) lets it pass.
  void ask_ahead(std::int64_t position, std::int64_t n);

  // Bytes from the start of the walk to the position; past the end of the
  // file when a record claims more than the file holds.
  std::int64_t offset() const;
  // The current (or last) record's data bytes, as its markers read so far
  // claim, and its number of subrecords.
  std::int64_t record_bytes() const;
  std::int32_t subrecords() const;
  // The file's size when it is a regular file.
  std::optional<std::int64_t> size() const;
  // Trailing markers met so far that do not repeat their leading marker's
  // length, and the first of them.
  std::int64_t mismatches() const;
  TrailerMismatch first_mismatch() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace recio
