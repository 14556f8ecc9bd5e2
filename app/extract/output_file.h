// app/extract/output_file.h: the file varnel-extract's table goes to, named
// by -o. Standard output ("-") takes the table as it is written; so does a
// named pipe or a device, written in place. A table file (a regular file,
// or none yet) is held from before the heads file is read to the end of the
// run, as varnel's OPEN holds its table, against every other run that
// writes it. A new table is written in place, in the empty file made to be
// held (mode 0600, as varnel makes its table). An old table is replaced
// whole: the table is written to a temporary file beside it, given the old
// table's mode, and renamed into its place only when whole. A symbolic link
// is followed to the file it leads to, and stays a link. A run that ends
// before the table is whole, by a failure or by a signal that asks it to
// stop, leaves no temporary file, the old table untouched and no table
// where there was none.
#pragma once

#include <cstdint>
#include <string>

#include "recio/connect.h"

namespace varnel::extract {

class OutputFile {
 public:
  // Checks the output `name` and holds a table file. Ends the run (status 2)
  // when the table could not go there: a folder, a missing folder, a Windows
  // device, a file varnel would not open for writing, a file another run
  // holds.
  explicit OutputFile(const std::string& name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Connects the unit the table is written on; its number.
  int open();
  // Closes the unit and puts a table file in place.
  void finish();

 private:
  enum class Kind : std::uint8_t {
    kStandardOutput,  // "-"
    kInPlace,         // a named pipe or a device
    kReplaced,        // a table file, replaced when whole
    kMade,            // a table file made for this run, written in place
  };
  std::string name_;       // as given: the name the messages show
  std::string target_;     // the file the name leads to, links followed
  std::string temporary_;  // beside the target, while a replacing table is written
  Kind kind_ = Kind::kStandardOutput;
  recio::HeldFile held_;  // the target, while a table file
};

}  // namespace varnel::extract
