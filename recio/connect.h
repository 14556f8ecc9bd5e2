// recio/connect.h: what the program does with connections: OPEN and CLOSE.
// Failures end the run with a report at the statement's location.
#pragma once

#include <cstdint>
#include <string_view>

#include "recio/report/location.h"
#include "recio/units/connection.h"

namespace recio {

// Whether a connection keeps other runs off its file.
enum class Hold : std::uint8_t {
  kShared,     // others may open the file as they like
  kExclusive,  // the file is held until the unit is closed: an OPEN of it
               // that asks the same, in any run, fails (the OPEN of a table)
};

// OPEN with a file name (trailing blanks belong to the value) and a form.
// Opens read-write, falling back to read-only and then write-only; creates a
// missing file with mode 0600. Fails with "File already opened in another
// unit" when another non-console unit holds the same file, and with "Output
// file '...' is in use by another run or program" when `hold` is exclusive
// and another connection holds the file so. A name the system takes for a
// device (recio/sys/names.h) is refused before anything is opened.
void open_unit(int number, std::string_view file_name, Form form, const Location& where,
               Hold hold = Hold::kShared);
// The identity of the file connected to unit `number`; none when the unit is
// not connected.
FileIdentity connected_file_identity(int number);
// The identity of the file that OPEN would open for `file_name` (trailing
// blanks removed); none when no file has that name.
FileIdentity file_identity(std::string_view file_name);

// A file kept open after its unit is closed, to be known again by name. While
// the file is held the system cannot give its identity to another file, so a
// name whose file has that identity leads to this very file, even after the
// held file was deleted and new files were made. Holds one descriptor, above
// those of the standard streams; not copyable.
struct HeldForWriting;
class HeldFile {
 public:
  HeldFile() = default;  // holds nothing
  HeldFile(HeldFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HeldFile& operator=(HeldFile&& other) noexcept;
  ~HeldFile() { release(); }

  // Whether `file_name` (trailing blanks removed) leads to the held file;
  // false when nothing is held.
  bool is_named(std::string_view file_name) const;
  // Lets the file go, and its descriptor with it.
  void release();

 private:
  friend HeldFile hold_connected_file(int number);
  friend HeldForWriting hold_file_for_writing(std::string_view file_name);
  explicit HeldFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};
// Holds the regular file connected to unit `number`. Nothing is held when the
// unit is not connected, when its file is not a regular file, or when the
// system gives no further descriptor.
HeldFile hold_connected_file(int number);

// A file held for writing by hold_file_for_writing(), or the error number
// of the failure: EWOULDBLOCK when another connection or hold holds the
// file, as an exclusive OPEN (Hold::kExclusive) holds its file.
struct HeldForWriting {
  HeldFile file;
  int error = 0;
  bool made = false;  // the file did not exist and was made, empty, mode 0600
};
// The file `file_name` (trailing blanks removed) names, opened for writing
// and held as an exclusive OPEN holds its file, until released; its bytes
// are left as they are, a missing file is made empty. A file that another
// run puts in the name's place before the hold is taken is held in its
// stead: when this returns, the name leads to the held file. The name is
// not checked for a device's.
HeldForWriting hold_file_for_writing(std::string_view file_name);

// An OPEN of unit `number` that the program refuses: ends the run with the
// report of a failed OPEN at `where`, with `message`.
[[noreturn]] void refuse_open(int number, const char* message, const Location& where);

// CLOSE: flushes and disconnects the unit; nothing when it is not connected.
// A flush that fails (data that cannot reach the file) is reported as an
// operating-system failure at `where`.
void close_unit(int number, const Location& where);

}  // namespace recio
