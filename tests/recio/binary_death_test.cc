// Binary record reads that end the run: the report's location line, message
// and exit status for every way a heads file can fail a statement.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recio/binary_read.h"
#include "recio/report/report.h"
#include "recio/units/units.h"
#include "tests/support/frames.h"
#include "tests/support/memory_stream.h"

namespace recio {
namespace {

using testing::Eq;
using testing::ExitedWithCode;
using varnel::testing::attach_memory;
using varnel::testing::Frames;
using varnel::testing::header_payload;
using varnel::testing::MemoryStream;

constexpr int kUnit = 10;

MemoryStream* heads(const std::string& bytes, bool seekable = true,
                    Action action = Action::kReadWrite) {
  return attach_memory(kUnit, bytes, Form::kBinary, seekable, action, "heads.bin     ");
}

void read_header(int location) {
  std::int32_t integers[2];
  double reals[2];
  char text[16];
  std::int32_t extents[3];
  begin_binary_read(kUnit, {"varneldbf", location});
  read_binary_item(&integers[0], 4);
  read_binary_item(&integers[1], 4);
  read_binary_item(&reals[0], 8);
  read_binary_item(&reals[1], 8);
  read_binary_item(text, 16);
  for (std::int32_t& extent : extents) read_binary_item(&extent, 4);
  end_binary_read();
}

// A 4 by 2 table, read or passed over.
void read_array(int location, bool skip) {
  std::vector<double> table(8);
  begin_binary_read(kUnit, {"varneldbf", location});
  if (skip) {
    skip_binary_table(4, 2);
  } else {
    read_binary_table(table.data(), 4, 2);
  }
  end_binary_read();
}

std::string report(int location, const std::string& message) {
  return "At line " + std::to_string(location) +
         " of file varneldbf (unit = 10, file = 'heads.bin')\n" + kErrorLabel + message + "\n";
}

TEST(BinaryReadDeathTest, EveryFailureEndsTheRunWithItsMessage) {
  const std::string header = header_payload(3, 1, 1.0, 1.0, "HEAD", 4, 2, 1);
  const std::string data(64, '\x01');
  const std::string pair = Frames{}.record(header).record(data).str();
  const std::string cut_in_data = pair.substr(0, 60 + 4 + 40);  // 40 of 64 data bytes
  const std::string short_array = Frames{}.record(header).record(data.substr(0, 40)).str();
  struct Case {
    int line;
    std::function<void()> run;
    std::string want;
  };
  std::vector<Case> cases = {
      {__LINE__,
       [] {
         heads("");
         read_header(148);
       },
       report(148, "End of file")},
      {__LINE__,
       [&] {
         heads(pair);
         read_header(162);
         read_array(163, false);
         read_header(162);
       },
       report(162, "End of file")},
      {__LINE__,
       [&] {
         heads(pair + std::string("\x34\x00", 2));  // 2 bytes of the next marker
         read_header(162);
         read_array(163, true);
         read_header(162);
       },
       report(162, "Corrupt unformatted sequential file")},
      {__LINE__,
       [&] {
         heads(Frames{}.record(header.substr(0, 48)).str());
         read_header(148);
       },
       report(148, "I/O past end of record on unformatted file")},
      {__LINE__,
       [&] {
         heads(pair)->fail_reads_from(8, EIO);
         read_header(148);
       },
       report(148, "Input/output error")},
      {__LINE__,
       [&] {
         heads(pair, true, Action::kWrite);
         read_header(148);
       },
       report(148, "Cannot read from file opened for WRITE")},
      // Reading and discarding on a pipe: a failed read is the system's failure.
      {__LINE__,
       [&] {
         heads(pair, false)->fail_reads_from(70, EIO);
         read_header(162);
         read_array(163, true);
       },
       report(163, "Input/output error")},
  };
  // Passing the table over fails exactly as reading it does, on a stream that
  // can seek and on one that cannot.
  for (bool skip : {false, true}) {
    for (bool seekable : {true, false}) {
      cases.push_back({__LINE__,
                       [&, skip, seekable] {
                         heads(cut_in_data, seekable);
                         read_header(149);
                         read_array(149, skip);
                       },
                       report(149, "Unformatted file structure has been corrupted")});
      cases.push_back({__LINE__,
                       [&, skip, seekable] {
                         heads(short_array, seekable);
                         read_header(163);
                         read_array(163, skip);
                       },
                       report(163, "I/O past end of record on unformatted file")});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(c.run(), ExitedWithCode(kExitRuntimeError), Eq(c.want));
  }
}

}  // namespace
}  // namespace recio
