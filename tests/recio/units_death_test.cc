// OPEN, CLOSE and unit transfers that end the run: refused files, one-way
// files, connected files, and data that cannot reach its file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "recio/connect.h"
#include "recio/run.h"
#include "recio/statement/failure.h"
#include "recio/sys/os.h"
#include "recio/units/units.h"
#include "tests/support/child.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using testing::Eq;
using testing::ExitedWithCode;
using varnel::testing::ChildOptions;
using varnel::testing::ChildResult;
using varnel::testing::make_temp_dir;
using varnel::testing::read_file;
using varnel::testing::run_in_child;
using varnel::testing::write_file;

// Children run as this user id so that the mode bits set by chmod are enforced; a process with
// privilege would pass the permission checks whatever the mode.
constexpr uid_t kNobody = 65534;
// The expected reports quote these line numbers as text: failed_open spells out 177, and the write
// and close expectations spell out 179 and 186. Changing a number here means changing those
// strings too.
constexpr Location kOpenAt{"varneldbf", 177};
constexpr Location kWriteAt{"varneldbf", 179};
constexpr Location kCloseAt{"varneldbf", 186};

// One write statement's use of the unit, its failures reported as the
// statements report them.
void write_statement(int number, std::string_view record, const Location& where) {
  Unit* unit = find_unit(number);
  const StatementContext context{number, where};
  // report_direction ends the run when it is reached, as
  // OneWayFileFailsAtTheFirstTransferTheOtherWay expects, so the transfer below is only tried on a
  // unit that allows writing.
  if (!unit->allows(Direction::kWrite)) report_direction(context, Direction::kWrite);
  UnitStatus status = unit->write(record.data(), record.size(), where);
  // The statement is ended only after a successful transfer, so the status reported is that of
  // whichever step failed first.
  if (!status.failed()) status = unit->end_write_statement(where);
  if (status.failed()) report_unit_failure(context, status);
}

std::string failed_open(std::string_view message) {
  return "At line 177 of file varneldbf (unit = 11)\nRuntime error: " + std::string(message) +
         "\n";
}

class UnitsDeathTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("units"); }
  std::string dir_;
};

TEST_F(UnitsDeathTest, FailedOpenNamesThePathButTheUnitHasNoFileYet) {
  mkdir((dir_ + "/sub").c_str(), 0700);
  // One path component of 260 bytes is longer than the 255-byte component limit of common file
  // systems, so the open fails on the name's length rather than on its absence.
  const std::string too_long = dir_ + "/" + std::string(260, 'n');
  struct Case {
    int line;
    std::string name;
    std::string want;
  };
  // Trailing blanks never reach the path: a name of blanks only is reported as an empty name, and
  // "x.txt  " is reported as "x.txt". A directory's message has no leading "File".
  const Case kCases[] = {
      {__LINE__, "      ", failed_open("File '' does not exist")},
      {__LINE__, dir_ + "/none/x.txt  ", failed_open("File '" + dir_ + "/none/x.txt' does not exist")},
      {__LINE__, dir_ + "/sub ", failed_open("'" + dir_ + "/sub' is a directory")},
      {__LINE__, too_long, failed_open("File name too long")},
      // The path ends at a NUL, and so does the name in the message; the
      // sentence goes on after it.
      {__LINE__, dir_ + "/none/x" + std::string(1, '\0') + "y",
       failed_open("File '" + dir_ + "/none/x' does not exist")},
      {__LINE__, dir_ + "/sub" + std::string(1, '\0') + "/z",
       failed_open("'" + dir_ + "/sub' is a directory")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // EXPECT_EXIT runs the OPEN in a forked child, and the whole of its stderr must equal the
    // expected report.
    EXPECT_EXIT(open_unit(11, c.name, Form::kFormatted, kOpenAt),
                ExitedWithCode(kExitRuntimeError), Eq(c.want));
  }
}

TEST_F(UnitsDeathTest, FileNobodyMayOpenIsRefused) {
  const std::string path = dir_ + "/secret.txt";
  write_file(path, "x");
  // Mode 0 and the unprivileged user make the open fail with EACCES, which becomes the permission
  // message that names the path.
  chmod(path.c_str(), 0);
  ChildOptions options;
  options.user = kNobody;
  const ChildResult result =
      run_in_child([&] { open_unit(11, path, Form::kFormatted, kOpenAt); }, options);
  EXPECT_EQ(result.exit_code, kExitRuntimeError);
  EXPECT_EQ(result.err, failed_open("Permission denied trying to open file '" + path + "'"));
}

// A file that allows one direction only is opened for it; the first transfer
// in the other direction fails at its statement.
TEST_F(UnitsDeathTest, OneWayFileFailsAtTheFirstTransferTheOtherWay) {
  struct Case {
    int line;
    mode_t mode;
    Direction direction;
    Action action;
    const char* message;
  };
  // With mode 0444 the file can only be read, so OPEN settles on READ, and the write direction
  // checked afterwards is refused. Mode 0222 is the mirror case for reading.
  const Case kCases[] = {
      {__LINE__, 0444, Direction::kWrite, Action::kRead, "Cannot write to file opened for READ"},
      {__LINE__, 0222, Direction::kRead, Action::kWrite, "Cannot read from file opened for WRITE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Each case gets its own file, named by its case line, so a mode left by one case never meets
    // the next.
    const std::string path = dir_ + "/one-way-" + std::to_string(c.line);
    write_file(path, "old\n");
    chmod(path.c_str(), c.mode);
    ChildOptions options;
    options.user = kNobody;
    const ChildResult result = run_in_child(
        [&] {
          open_unit(11, path + "  ", Form::kFormatted, kOpenAt);
          const Unit* unit = find_unit(11);
          // A wrong action exits with 99 rather than the runtime-error code, so it shows up as a
          // failed exit-code check.
          if (unit->action() != c.action) _exit(99);
          if (!unit->allows(c.direction)) {
            // Unlike a failed OPEN, this report names the file, because the unit is connected by
            // now.
            report_direction(StatementContext{11, kWriteAt}, c.direction);
          }
        },
        options);
    EXPECT_EQ(result.exit_code, kExitRuntimeError);
    EXPECT_EQ(result.err, "At line 179 of file varneldbf (unit = 11, file = '" + path +
                              "')\nRuntime error: " + c.message + "\n");
    // Opening a one-way file and then failing the transfer leaves its contents untouched.
    EXPECT_EQ(read_file(path), "old\n");
  }
}

TEST_F(UnitsDeathTest, AnyNameOfAConnectedFileIsRefused) {
  const std::string heads = dir_ + "/heads.bin";
  write_file(heads, "heads");
  // The hard link and the symbolic link are further names of heads.bin, so each must be seen as
  // the file that unit 10 already holds.
  ASSERT_EQ(link(heads.c_str(), (dir_ + "/hard").c_str()), 0);
  ASSERT_EQ(symlink(heads.c_str(), (dir_ + "/soft").c_str()), 0);
  // The names cover trailing blanks, a "./" step, a hard link and a symbolic link.
  const std::string kNames[] = {heads, heads + "   ", dir_ + "/./heads.bin", dir_ + "/hard",
                                dir_ + "/soft"};
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    // Each child starts a run, connects heads.bin to unit 10, and then tries the same file under
    // another name on unit 11.
    EXPECT_EXIT(
        {
          start_run();
          open_unit(10, heads, Form::kBinary, Location{"varneldbf", 144});
          open_unit(11, name, Form::kFormatted, kOpenAt);
        },
        ExitedWithCode(kExitRuntimeError),
        Eq(failed_open("File already opened in another unit")));
  }
  // The refused OPENs ran in children and did not change the file.
  EXPECT_EQ(read_file(heads), "heads");
}

// A held OPEN keeps the file from every other held OPEN until its CLOSE; a
// shared one holds nothing. Another held OPEN ends before it opens the file
// for good, so nothing of it is cut.
TEST_F(UnitsDeathTest, AHeldFileRefusesAnotherHeldOpenUntilItsClose) {
  const std::string path = dir_ + "/table.txt";
  write_file(path, "old table\n");
  // A separate open plus a non-blocking exclusive flock succeeds only if no held OPEN has the
  // file. Closing the probe's descriptor drops any lock the probe took.
  const auto other_run_may_hold = [&] {
    const int fd = open(path.c_str(), O_RDONLY);
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  };
  // A plain OPEN takes no lock, so the probe still succeeds.
  open_unit(11, path, Form::kFormatted, kOpenAt);
  EXPECT_TRUE(other_run_may_hold());
  close_unit(11, kCloseAt);

  open_unit(11, path, Form::kFormatted, kOpenAt, Hold::kExclusive);
  // The probe's open is a separate open file description, so flock reports a conflict with the
  // unit's exclusive lock even inside this process. In the child below, discard_unit frees unit
  // number 11 so that the second held OPEN can be tried on it.
  EXPECT_FALSE(other_run_may_hold());
  // Another run's OPEN, as a child would make it.
  EXPECT_EXIT(
      {
        discard_unit(find_unit(11));
        open_unit(11, path + "  ", Form::kFormatted, kOpenAt, Hold::kExclusive);
      },
      ExitedWithCode(kExitRuntimeError),
      Eq(failed_open("Output file '" + path + "' is in use by another run or program")));
  // CLOSE releases the lock. The refused OPEN did not cut the file either.
  close_unit(11, kCloseAt);
  EXPECT_TRUE(other_run_may_hold());
  EXPECT_EQ(read_file(path), "old table\n");
}

TEST_F(UnitsDeathTest, FileBehindRedirectedStandardOutputMayBeOpened) {
  const std::string path = dir_ + "/console.txt";
  const ChildResult result = run_in_child([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    start_run();
    open_unit(11, path, Form::kFormatted, kOpenAt);
    // stop_string with no text ends the run normally, so the exit code and the empty stderr show
    // the OPEN was accepted.
    stop_string(nullptr, 0);
  });
  EXPECT_EQ(result.exit_code, kExitNormal);
  EXPECT_EQ(result.err, "");
}

// The console output units start at the end of whatever standard output is,
// so a file it is appended to keeps what it held.
TEST_F(UnitsDeathTest, ConsoleOutputIsNeverCut) {
  const std::string path = dir_ + "/appended.txt";
  write_file(path, "earlier lines\n");
  const ChildResult result = run_in_child([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    dup2(fd, 1);
    close(fd);
    start_run();
    // Unit 6 is the console output unit here. Its record lands after the earlier lines because
    // descriptor 1 was opened with O_APPEND.
    write_statement(6, " Enter the month\r\n", Location{"varneldbf", 153});
    stop_string(nullptr, 0);
  });
  EXPECT_EQ(result.exit_code, kExitNormal) << result.err;
  EXPECT_EQ(read_file(path), "earlier lines\n Enter the month\r\n");
}

TEST_F(UnitsDeathTest, OutputToARegularFileReachesItAfterTheReport) {
  const std::string path = dir_ + "/both.txt";
  const ChildResult result = run_in_child([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    start_run();
    // The record is still buffered when the end-of-file error is reported on unit 5. The expected
    // file shows the report first and the record only when the units are flushed as the run ends.
    write_statement(6, " Enter the month\r\n", Location{"varneldbf", 153});
    generate_error(StatementContext{5, Location{"varneldbf", 154}}, ErrorKind::kEndOfFile);
  });
  EXPECT_EQ(result.exit_code, kExitRuntimeError);
  EXPECT_EQ(read_file(path),
            "At line 154 of file varneldbf (unit = 5, file = 'stdin')\n"
            "Runtime error: End of file\n"
            " Enter the month\r\n");
}

TEST_F(UnitsDeathTest, OutputToAPipeArrivesWhenTheStatementEnds) {
  const ChildResult result = run_in_child([] {
    start_run();
    write_statement(6, " first\r\n", Location{"varneldbf", 87});
    write_statement(6, " second\r\n", Location{"varneldbf", 88});
    // SIGKILL skips every exit path, so both records can be in result.out only if each was written
    // when its own statement ended.
    std::raise(SIGKILL);  // no closing of units at all
  });
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.out, " first\r\n second\r\n");
}

// Stands in for OsCalls::write. Setting errno to ENOSPC makes the report carry the system's
// message for a full disk.
ByteCount disk_full(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}
// Stands in for OsCalls::truncate, so the cut made by the first write statement fails.
int cut_refused(int, std::int64_t) {
  errno = EIO;
  return -1;
}

TEST_F(UnitsDeathTest, CloseReportsDataThatCannotReachTheFile) {
  const std::string path = dir_ + "/out.txt";
  const ChildResult result = run_in_child([&] {
    start_run();
    open_unit(11, path + "   ", Form::kFormatted, kOpenAt);
    write_statement(11, "line\r\n", kWriteAt);
    OsCalls calls = os();
    calls.write = disk_full;
    OsCallsOverride full(calls);
    close_unit(11, kCloseAt);
  });
  EXPECT_EQ(result.exit_code, kExitRuntimeError);
  EXPECT_EQ(result.err, "At line 186 of file varneldbf (unit = 11, file = '" + path +
                            "')\nRuntime error: No space left on device\n");
}

// Same failing flush as the test above, but the unit is closed by the end of the run, where the
// failure goes unreported and the exit stays normal.
TEST_F(UnitsDeathTest, ClosingAtTheEndOfTheRunReportsNothing) {
  const std::string path = dir_ + "/heads.bin";
  const ChildResult result = run_in_child([&] {
    start_run();
    open_unit(10, path, Form::kFormatted, kOpenAt);
    write_statement(10, "line\r\n", kWriteAt);
    OsCalls calls = os();
    calls.write = disk_full;
    OsCallsOverride full(calls);
    stop_string(nullptr, 0);
  });
  EXPECT_EQ(result.exit_code, kExitNormal);
  EXPECT_EQ(result.err, "");
}

TEST_F(UnitsDeathTest, FailedTransferOrCutIsReportedAtTheWriteStatement) {
  const std::string path = dir_ + "/out.txt";
  const std::string big(5000, 'b');  // bypasses the buffer, so it fails at once
  struct Case {
    int line;
    OsCalls calls;
    std::string_view record;
    const char* message;
  };
  OsCalls no_space = os();
  no_space.write = disk_full;
  OsCalls no_cut = os();
  no_cut.truncate = cut_refused;
  // The first case fails the transfer itself; the second fails the cut that the first write
  // statement makes on a longer existing file.
  const Case kCases[] = {
      {__LINE__, no_space, big, "No space left on device"},
      {__LINE__, no_cut, "line\r\n", "Bad file descriptor"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Each case rewrites a file longer than the record, so the first write statement has something
    // to cut.
    write_file(path, "old contents that the first write statement cuts\n");
    EXPECT_EXIT(
        {
          open_unit(11, path, Form::kFormatted, kOpenAt);
          OsCallsOverride failing(c.calls);
          write_statement(11, c.record, kWriteAt);
        },
        ExitedWithCode(kExitRuntimeError),
        Eq("At line 179 of file varneldbf (unit = 11, file = '" + path +
           "')\nRuntime error: " + c.message + "\n"));
  }
}

}  // namespace
}  // namespace recio
