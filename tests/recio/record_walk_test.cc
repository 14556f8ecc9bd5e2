// The record walk: the records it meets, the positions and lengths it counts,
// trailing markers that disagree with their leading one, and each failure it
// returns, with the message and report a read statement would end with.
// Passing over a record meets what a read would meet now, also when the file
// changed after it was opened, and a pipe is walked as a file is.
#include "recio/record_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recio/sys/os.h"
#include "tests/support/frames.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using varnel::testing::Frames;
using varnel::testing::le32;
using varnel::testing::make_temp_dir;
using varnel::testing::write_file;

// A walk over `bytes`, written to a file of its own.
int open_file_of(const std::string& bytes) {
  const std::string path = make_temp_dir("walk") + "/m.hds";
  write_file(path, bytes);
  return ::open(path.c_str(), O_RDONLY);
}

// Cycles through the alphabet, so a slice shows where in the data it came from: letters(28) ends
// in 'ab'.
std::string letters(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(RecordWalk, FollowsRecordsAndSubrecordsAndCountsWhereItIs) {
  const std::string array = letters(48);
  // Byte layout: the 52-byte record takes 4 + 52 + 4 = 60 bytes. The three subrecords of 16 take 3
  // * 24 = 72, so the piece starts at 132 with a leading marker of 8 and a trailing one of 9.
  const Frames file = Frames{}
                          .record(std::string(52, 'h'))
                          .split(array, {16, 16, 16})
                          .piece(8, "12345678", 9)  // the trailing marker disagrees
                          .record("abcdefgh")
                          .record("xyz");
  RecordWalk walk(open_file_of(file.str()));
  EXPECT_EQ(walk.size(), static_cast<std::int64_t>(file.size()));

  ASSERT_TRUE(walk.begin().ok());
  // The offset counts past the 4-byte leading marker.
  EXPECT_EQ(walk.offset(), 4);
  std::string header(52, '\0');
  ASSERT_TRUE(walk.take(header.data(), 52).ok());
  EXPECT_EQ(header, std::string(52, 'h'));
  ASSERT_TRUE(walk.finish().ok());
  EXPECT_EQ(walk.offset(), 60);
  EXPECT_EQ(walk.record_bytes(), 52);
  EXPECT_EQ(walk.subrecords(), 1);

  // Data taken across a subrecord boundary; the markers count as they come.
  ASSERT_TRUE(walk.begin().ok());
  // At this point record_bytes counts only the first subrecord. The take of 20 then crosses into
  // the second subrecord, which raises subrecords to 2.
  EXPECT_EQ(walk.record_bytes(), 16);
  std::string part(20, '\0');
  ASSERT_TRUE(walk.take(part.data(), 20).ok());
  EXPECT_EQ(part, array.substr(0, 20));
  EXPECT_EQ(walk.subrecords(), 2);
  // Passing 4 bytes moves the data position from 20 to 24 without copying, so the next take gets
  // array bytes 24 to 27.
  ASSERT_TRUE(walk.pass(4).ok());
  std::string next(4, '\0');
  ASSERT_TRUE(walk.take(next.data(), 4).ok());
  EXPECT_EQ(next, array.substr(24, 4));
  ASSERT_TRUE(walk.finish().ok());
  EXPECT_EQ(walk.record_bytes(), 48);
  EXPECT_EQ(walk.subrecords(), 3);
  EXPECT_EQ(walk.offset(), 60 + 3 * (16 + 8));
  EXPECT_EQ(walk.mismatches(), 0);

  ASSERT_TRUE(walk.begin().ok());
  ASSERT_TRUE(walk.pass_rest().ok());
  EXPECT_EQ(walk.mismatches(), 1);
  const TrailerMismatch mismatch = walk.first_mismatch();
  // The mismatch is placed at the trailing marker itself: 132 + 4 for the leading marker + 8 for
  // the data = 144.
  EXPECT_EQ(mismatch.offset, 132 + 4 + 8);
  EXPECT_EQ(mismatch.leading, 8);
  EXPECT_EQ(mismatch.trailing, 9);

  // Asking for more than a record holds fails, and leaves the walk at the
  // next record.
  ASSERT_TRUE(walk.begin().ok());
  char too_much[12];
  // Asking for 12 bytes of the 8-byte 'abcdefgh' record fails. The next begin is called with no
  // finish in between and still finds 'xyz'.
  EXPECT_EQ(walk.take(too_much, 12).error, WalkError::kShortRecord);
  ASSERT_TRUE(walk.begin().ok());
  EXPECT_EQ(walk.record_bytes(), 3);
  ASSERT_TRUE(walk.finish().ok());

  EXPECT_EQ(walk.offset(), static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(walk.begin().error, WalkError::kEndOfFile);
}

TEST(RecordWalk, FinishingARecordTheFileEndsInIsNoFailureButPassingItsRestIs) {
  // le32(100) writes a leading marker that claims 100 bytes. Only 10 bytes follow, with no
  // trailing marker, so the file is 14 bytes long.
  const std::string cut = le32(100) + letters(10);  // claims 100 bytes, holds 10
  {
    RecordWalk walk(open_file_of(cut));
    ASSERT_TRUE(walk.begin().ok());
    ASSERT_TRUE(walk.finish().ok());
    // The offset of 108 comes from the marker alone, well past the 14 bytes the file holds.
    EXPECT_EQ(walk.offset(), 4 + 100 + 4);  // where the record says the next one starts
    EXPECT_EQ(walk.begin().error, WalkError::kEndOfFile);
  }
  RecordWalk walk(open_file_of(cut));
  ASSERT_TRUE(walk.begin().ok());
  EXPECT_EQ(walk.pass_rest().error, WalkError::kCutShort);
}

enum class Op { kBegin, kTake, kPass, kFinish, kPassRest };
struct Step {
  Op op;
  std::int64_t n = 0;
};

// Each step gets a scratch buffer of step.n bytes for takes. The final return is reached only for
// an Op value outside the enum.
WalkStatus apply(RecordWalk& walk, const Step& step) {
  std::vector<char> room(static_cast<std::size_t>(step.n));
  switch (step.op) {
    case Op::kBegin: return walk.begin();
    case Op::kTake: return walk.take(room.data(), step.n);
    case Op::kPass: return walk.pass(step.n);
    case Op::kFinish: return walk.finish();
    case Op::kPassRest: return walk.pass_rest();
  }
  return {};
}

// Every failure, met by the last step of each case; the steps before it succeed.
TEST(RecordWalk, EachFailureComesBackWithTheReadStatementsMessage) {
  // Layout: leading marker at 0–3, data at 4–11, trailing marker at 12–15, then the second leading
  // marker at 16–19. Cutting at 18 leaves half of that second marker.
  const Frames split = Frames{}.split(letters(16), {8, 8});
  struct Case {
    int line;
    std::string file;
    std::vector<Step> steps;
    WalkError error;
    const char* message;
  };
  // A leading marker with only 2 of its 4 bytes is reported as kBadMarker, not as end of file.
  const Case kCases[] = {
      {__LINE__, "", {{Op::kBegin}}, WalkError::kEndOfFile, "End of file"},
      {__LINE__, Frames{}.record("abcd").str(), {{Op::kBegin}, {Op::kFinish}, {Op::kBegin}},
       WalkError::kEndOfFile, "End of file"},
      {__LINE__, le32(8).substr(0, 2), {{Op::kBegin}}, WalkError::kBadMarker,
       "Corrupt unformatted sequential file"},
      // The file ends inside the marker of the record's second subrecord.
      {__LINE__, split.cut(4 + 8 + 4 + 2), {{Op::kBegin}, {Op::kTake, 16}}, WalkError::kBadMarker,
       "Corrupt unformatted sequential file"},
      {__LINE__, le32(100) + letters(10), {{Op::kBegin}, {Op::kTake, 20}}, WalkError::kCutShort,
       "Unformatted file structure has been corrupted"},
      {__LINE__, le32(100) + letters(10), {{Op::kBegin}, {Op::kPass, 20}}, WalkError::kCutShort,
       "Unformatted file structure has been corrupted"},
      {__LINE__, le32(100) + letters(10), {{Op::kBegin}, {Op::kPassRest}}, WalkError::kCutShort,
       "Unformatted file structure has been corrupted"},
      {__LINE__, Frames{}.record("abcdefgh").str(), {{Op::kBegin}, {Op::kTake, 9}},
       WalkError::kShortRecord, "I/O past end of record on unformatted file"},
      {__LINE__, split.str(), {{Op::kBegin}, {Op::kTake, 10}, {Op::kPass, 7}},
       WalkError::kShortRecord, "I/O past end of record on unformatted file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RecordWalk walk(open_file_of(c.file));
    // Every step but the last must succeed, so each case exercises exactly one failing call.
    for (std::size_t i = 0; i + 1 < c.steps.size(); ++i) ASSERT_TRUE(apply(walk, c.steps[i]).ok());
    const WalkStatus status = apply(walk, c.steps.back());
    EXPECT_EQ(status.error, c.error);
    EXPECT_STREQ(walk_message(status), c.message);
  }
}

// The data read fails after the leading marker has come.
int reads = 0;
// The first system read gets at most 4 bytes, which is just the leading marker, and every later
// read fails with EIO. `reads` is global, so the test resets it before the override takes effect.
ByteCount marker_then_failure(int fd, void* data, std::size_t n) {
  if (reads++ == 0) return ::read(fd, data, n < 4 ? n : 4);
  errno = EIO;
  return -1;
}

TEST(RecordWalk, AFailedReadComesBackWithTheSystemsErrorAndReport) {
  const int fd = open_file_of(Frames{}.record(letters(40)).str());
  OsCalls calls = os();
  calls.read = marker_then_failure;
  reads = 0;
  OsCallsOverride failing(calls);
  RecordWalk walk(fd);
  ASSERT_TRUE(walk.begin().ok());
  char data[40];
  const WalkStatus status = walk.take(data, 40);
  EXPECT_EQ(status.error, WalkError::kOs);
  EXPECT_EQ(status.os_error, EIO);
  EXPECT_STREQ(walk_message(status), std::strerror(EIO));
  // The report is built from the unit and the statement's location, then the label, then the same
  // message walk_message gives.
  EXPECT_EQ(walk_report(status, StatementContext{10, Location{"varneldbf", 163}}, "m.hds"),
            std::string("At line 163 of file varneldbf (unit = 10, file = 'm.hds')\n"
                        "Runtime error: ") + std::strerror(EIO) + "\n");
}

TEST(RecordWalk, APipeIsWalkedAsAFileIs) {
  // The cut is 60 + (16 + 8) + (32 + 8) - 10 = 114 bytes, small enough to write whole into the
  // pipe before anything reads it. Closing the write end then lets the walk see the end of the
  // data.
  const Frames file = Frames{}.record(std::string(52, 'h')).split(letters(48), {16, 32});
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string cut = file.cut(file.size() - 10);  // 6 bytes short of the last data
  ASSERT_EQ(::write(ends[1], cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
  ::close(ends[1]);
  RecordWalk walk(ends[0]);
  // A pipe has no size, so size() is empty.
  EXPECT_FALSE(walk.size().has_value());
  ASSERT_TRUE(walk.begin().ok());
  ASSERT_TRUE(walk.pass(52).ok());
  ASSERT_TRUE(walk.finish().ok());
  EXPECT_EQ(walk.offset(), 60);
  ASSERT_TRUE(walk.begin().ok());
  // The rest of the split record runs into the end of the data, and this is reported as kCutShort,
  // just as for a regular file.
  EXPECT_EQ(walk.pass_rest().error, WalkError::kCutShort);
}

// Counts the status queries on descriptors.
const OsCalls kSystemCalls = os();
// Forwards to the platform's fstat, captured in kSystemCalls before any override, so counting
// never calls back into itself.
int status_queries = 0;
int counted_fstat(int fd, FileStatus* status) {
  ++status_queries;
  return kSystemCalls.fstat(fd, status);
}

TEST(RecordWalk, PassesOverRecordsOfARegularFileWithoutAskingItsSize) {
  Frames frames;
  for (int pair = 0; pair < 20; ++pair) frames.record(std::string(52, 'h')).record(letters(20000));
  // The walk is built before the override, so any status query it makes while it is constructed is
  // not counted. The 40 begin and pass_rest pairs must make none.
  RecordWalk walk(open_file_of(frames.str()));
  OsCalls calls = os();
  calls.fstat = counted_fstat;
  status_queries = 0;
  OsCallsOverride counting(calls);
  for (int record = 0; record < 40; ++record) {
    ASSERT_TRUE(walk.begin().ok());
    ASSERT_TRUE(walk.pass_rest().ok());
  }
  EXPECT_EQ(walk.begin().error, WalkError::kEndOfFile);
  EXPECT_EQ(status_queries, 0);
}

TEST(RecordWalk, MovesToARecordAnEarlierWalkFound) {
  const Frames file = Frames{}.record("first").record(letters(9000)).record("third");
  const int fd = open_file_of(file.str());
  RecordWalk walk(fd);
  // Here second = 4 + 5 + 4 = 13 and third = 13 + 4 + 9000 + 4 = 9030.
  const std::int64_t second = 4 + 5 + 4;
  const std::int64_t third = second + 4 + 9000 + 4;

  ASSERT_TRUE(walk.move_to(third).ok());
  ASSERT_TRUE(walk.begin().ok());
  // move_to places the walk at a record's leading marker, and begin then reads that marker, which
  // leaves the offset 4 bytes further on.
  EXPECT_EQ(walk.offset(), third + 4);
  char text[5];
  ASSERT_TRUE(walk.take(text, 5).ok());
  EXPECT_EQ(std::string(text, 5), "third");

  // Back, out of a record under way: the record there is read whole.
  ASSERT_TRUE(walk.move_to(second).ok());
  ASSERT_TRUE(walk.begin().ok());
  std::string array(9000, '\0');
  ASSERT_TRUE(walk.take(array.data(), 100).ok());
  // The walk moves back while 100 bytes of the second record have been taken. The state of that
  // partial record must be dropped, since the following begin and take must get all 9000 bytes
  // from the start.
  ASSERT_TRUE(walk.move_to(second).ok());
  ASSERT_TRUE(walk.begin().ok());
  ASSERT_TRUE(walk.take(array.data(), 9000).ok());
  EXPECT_EQ(array, letters(9000));
  ASSERT_TRUE(walk.finish().ok());
  EXPECT_EQ(walk.offset(), third);
  EXPECT_EQ(walk.record_bytes(), 9000);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  RecordWalk pipe(ends[0]);
  // A pipe cannot seek, so move_to returns the system's ESPIPE and the offset stays at 0.
  const WalkStatus status = pipe.move_to(8);
  EXPECT_EQ(status.error, WalkError::kOs);
  EXPECT_EQ(status.os_error, ESPIPE);
  EXPECT_EQ(pipe.offset(), 0);
}

TEST(RecordWalk, PassingOverDataTheFileHasLostSinceItsOpenIsCutShort) {
  const std::string path = make_temp_dir("walk") + "/m.hds";
  const Frames file = Frames{}.record(std::string(52, 'h')).record(std::string(800, 'a'));
  write_file(path, file.str());
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  RecordWalk walk(fd);
  // The file held 60 + 4 + 800 + 4 = 868 bytes when the walk was given its descriptor. Truncating
  // it to 164 leaves the first record whole and the second far short of its marker's 800 bytes.
  ASSERT_EQ(::truncate(path.c_str(), 60 + 4 + 100), 0);  // 100 bytes into the array
  ASSERT_TRUE(walk.begin().ok());
  ASSERT_TRUE(walk.pass_rest().ok());
  ASSERT_TRUE(walk.begin().ok());
  // The walk meets the file as it is now, not as it was opened, so passing over the second record
  // fails.
  EXPECT_EQ(walk.pass_rest().error, WalkError::kCutShort);
}

}  // namespace
}  // namespace recio
