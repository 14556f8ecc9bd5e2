// The unit table and OPEN: connection, file names and file identities.
#include "recio/units/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recio/connect.h"
#include "tests/support/child.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using varnel::testing::make_temp_dir;
using varnel::testing::read_file;
using varnel::testing::run_in_child;
using varnel::testing::write_file;

// Every call in these tests passes this location; no report text is checked here.
constexpr Location kHere{"varneldbf", 177};

class UnitsTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("units"); }
  // The unit table lives for the whole process, so each test closes what it left open before the
  // next one starts.
  void TearDown() override { close_all_units(); }

  // One write statement on `unit` that writes `record`.
  static void write_statement(int number, std::string_view record) {
    Unit* unit = find_unit(number);
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(unit->allows(Direction::kWrite));
    ASSERT_FALSE(unit->write(record.data(), record.size(), kHere).failed());
    ASSERT_FALSE(unit->end_write_statement(kHere).failed());
  }

  std::string dir_;
};

TEST_F(UnitsTest, TableFindsEveryConnectedUnitAndForgetsClosedOnes) {
  std::vector<int> numbers(200);
  // The numbers run from -20 through 179, covering negatives and zero. The fixed seeds keep the
  // shuffled order the same on every run.
  std::iota(numbers.begin(), numbers.end(), -20);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  for (int n : numbers) {
    Unit* unit = find_or_create_unit(n);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->number(), n);
    // A second lookup returns the same pointer rather than creating a new unit.
    EXPECT_EQ(find_or_create_unit(n), unit);  // found, not created again
  }
  // Closing every third unit, in a shuffled order, leaves the rest findable.
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(11));
  // Indices 0, 3, …, 198 are closed, which is 67 of the 200 units, and the membership check below
  // uses the same indices.
  for (std::size_t i = 0; i < numbers.size(); i += 3) close_unit(numbers[i], kHere);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SCOPED_TRACE(numbers[i]);
    Unit* unit = find_unit(numbers[i]);
    if (i % 3 == 0) {
      EXPECT_EQ(unit, nullptr);
    } else {
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->number(), numbers[i]);
    }
  }
  // A closed unit that was in the cache is not found there afterwards.
  ASSERT_NE(find_unit(numbers[1]), nullptr);
  close_unit(numbers[1], kHere);
  EXPECT_EQ(find_unit(numbers[1]), nullptr);
  // close_all_units disconnects every unit still in the table, including the negative numbers.
  close_all_units();
  for (int n : numbers) EXPECT_EQ(find_unit(n), nullptr);
}

TEST_F(UnitsTest, OpenCreatesAMissingFileForReadingAndWriting) {
  const std::string path = dir_ + "/new.txt";
  const std::string name = path + "     ";  // trailing blanks belong to the value
  open_unit(11, name, Form::kFormatted, kHere);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // A file created by OPEN is private to its owner, mode 0600, and empty.
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  EXPECT_EQ(status.st_size, 0);

  const Unit* unit = find_unit(11);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->action(), Action::kReadWrite);
  EXPECT_EQ(unit->end_file(), EndFile::kAtEnd);  // empty file
  // The unit keeps the name exactly as given, blanks included, while unit_file_name returns the
  // trimmed path. An unconnected unit yields an empty string.
  EXPECT_EQ(unit->file_name(), name);
  EXPECT_GE(unit->record_buffer().bytes.capacity(), 512U);
  // The descriptor must lie above the three standard streams.
  EXPECT_GT(unit->stream().fd(), 2);
  EXPECT_EQ(unit_file_name(11), path);
  EXPECT_EQ(unit_file_name(12), "");
}

TEST_F(UnitsTest, OpenLeavesAnExistingFileAsItIs) {
  const std::string path = dir_ + "/heads.bin";
  write_file(path, "0123456789");
  open_unit(10, path, Form::kBinary, kHere);
  const Unit* unit = find_unit(10);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->form(), Form::kBinary);
  // The existing file is not empty, so the unit does not start at its end, and OPEN does not cut
  // it.
  EXPECT_EQ(unit->end_file(), EndFile::kNotAtEnd);
  EXPECT_EQ(unit->record_buffer().bytes.capacity(), 0U);  // binary units have no record buffer
  EXPECT_EQ(read_file(path), "0123456789");
}

TEST_F(UnitsTest, FirstWriteStatementCutsALongerExistingFile) {
  const std::string path = dir_ + "/out.txt";
  // Opening a 5000-byte file leaves it whole; only the first write statement cuts it, and it does
  // so after the record is handed over.
  write_file(path, std::string(5000, 'o'));
  open_unit(11, path, Form::kFormatted, kHere);
  write_statement(11, "first\r\n");
  EXPECT_EQ(find_unit(11)->end_file(), EndFile::kAtEnd);
  EXPECT_EQ(read_file(path), "first\r\n");  // cut at once, the record handed over first
  write_statement(11, "second\r\n");
  close_unit(11, kHere);
  EXPECT_EQ(find_unit(11), nullptr);
  EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
}

TEST_F(UnitsTest, AfterEndBecomesAtEndWithoutACut) {
  const std::string path = dir_ + "/out.txt";
  write_file(path, "old contents\n");
  open_unit(11, path, Form::kFormatted, kHere);
  Unit* unit = find_unit(11);
  // After meeting end of file, ending a write statement moves the unit to the end of the file
  // without cutting, so the old contents stay.
  unit->met_end_of_file();
  EXPECT_FALSE(unit->end_write_statement(kHere).failed());
  EXPECT_EQ(unit->end_file(), EndFile::kAtEnd);
  close_unit(11, kHere);
  EXPECT_EQ(read_file(path), "old contents\n");
}

TEST_F(UnitsTest, SameFileMayBeOpenedAgainAfterClose) {
  const std::string path = dir_ + "/grid.dis";
  write_file(path, "3 4\n");
  open_unit(11, path, Form::kFormatted, kHere);
  close_unit(11, kHere);
  // Closing an unconnected unit does nothing.
  close_unit(11, kHere);  // not connected: nothing happens
  open_unit(11, path, Form::kFormatted, kHere);
  // The reopened unit cuts again on its first write statement, replacing "3 4\n".
  write_statement(11, "table\r\n");
  close_unit(11, kHere);
  EXPECT_EQ(read_file(path), "table\r\n");
}

TEST_F(UnitsTest, AFileHasOneIdentityUnderEveryNameAndAfterClose) {
  const std::string path = dir_ + "/grid.dis";
  write_file(path, "3 4\n");
  write_file(dir_ + "/other.dis", "3 4\n");
  ASSERT_EQ(symlink("grid.dis", (dir_ + "/soft").c_str()), 0);
  open_unit(11, path + "   ", Form::kFormatted, kHere);
  // The identity is taken while the file is connected and compared with names looked up after
  // CLOSE.
  const FileIdentity held = connected_file_identity(11);
  close_unit(11, kHere);
  EXPECT_TRUE(held.known);
  EXPECT_EQ(file_identity(path), held);
  // The symbolic link's relative target is resolved from the directory, and trailing blanks in the
  // name are ignored.
  EXPECT_EQ(file_identity(dir_ + "/soft  "), held);
  EXPECT_EQ(file_identity(dir_ + "/./grid.dis"), held);
  // A file with the same contents still has a different identity.
  EXPECT_FALSE(file_identity(dir_ + "/other.dis") == held);
  // Nothing, a directory and a unit that is not connected have none.
  EXPECT_FALSE(file_identity(dir_ + "/missing").known);
  EXPECT_FALSE(file_identity("   ").known);
  EXPECT_FALSE(file_identity(dir_).known);
  EXPECT_FALSE(connected_file_identity(11).known);
}

TEST_F(UnitsTest, FileNeverTakesTheDescriptorOfAStandardStream) {
  const std::string path = dir_ + "/in.txt";
  const auto result = run_in_child([&] {
    // With descriptor 0 free, an ordinary open would return 0, since POSIX open returns the lowest
    // free descriptor. The child exits 0 only if the unit's descriptor is above 2 and descriptor 0
    // is still closed.
    close(0);
    open_unit(11, path, Form::kFormatted, kHere);
    const int fd = find_unit(11)->stream().fd();
    _exit(fd > 2 && fcntl(0, F_GETFD) == -1 ? 0 : 1);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
}  // namespace recio
