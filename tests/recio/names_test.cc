// How the system takes a name: quotes, devices, characters beyond ASCII,
// folders, and a file held by one open against another; and a console
// window that closes with the run. Runs on Linux and, cross-built, under
// Wine: each side checks its own system's rules.
#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "recio/record_walk.h"
#include "recio/sys/names.h"
#include "recio/sys/os.h"
#include "recio/sys/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace recio {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A fresh folder of the test's own, left as the current one.
class Names : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = std::filesystem::temp_directory_path() / ("varnel-names-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, saved_;
};

TEST(NamesOfThisSystem, QuotesAroundAName) {
  struct Case { int line; std::string name; std::string windows; };
  const Case kCases[] = {
      {__LINE__, "\"C:\\Models\\valley 2020\\m.dis\"", "C:\\Models\\valley 2020\\m.dis"},
      {__LINE__, "\"m.dis\"", "m.dis"},
      {__LINE__, "\"\"", ""},
      {__LINE__, "\"m.dis", "\"m.dis"},         // one quote is no pair
      {__LINE__, " \"m.dis\"", " \"m.dis\""},   // leading blanks belong to the name
      {__LINE__, "\"\"m.dis\"\"", "\"m.dis\""}, // one pair only
      {__LINE__, "m.dis", "m.dis"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(path_of_name(c.name), kWindows ? c.windows : c.name);
  }
}

TEST(NamesOfThisSystem, DevicesNamedAsFiles) {
  struct Case { int line; std::string path; std::string device; };
  const Case kCases[] = {
      {__LINE__, "NUL", "NUL"},
      {__LINE__, "aux", "AUX"},
      {__LINE__, "Aux.txt", "AUX"},
      {__LINE__, "com1.txt", "COM1"},
      {__LINE__, "C:\\Results\\lpt9.tar.gz", "LPT9"},
      {__LINE__, "out/con", "CON"},
      {__LINE__, "prn ", "PRN"},
      {__LINE__, "nul .txt", "NUL"},
      {__LINE__, "C:nul", "NUL"},
      {__LINE__, "com1:", "COM1"},
      {__LINE__, "conout$", "CONOUT$"},
      {__LINE__, "COM\xC2\xB9", "COM\xC2\xB9"},
      {__LINE__, "\\\\.\\NUL", "NUL"},
      {__LINE__, "//./com2", "com2"},
      {__LINE__, "\\\\.\\PhysicalDrive0", "PhysicalDrive0"},
      {__LINE__, "\\\\.\\C:\\Results\\aux.txt", "AUX"},
      // Files.
      {__LINE__, "\\\\.\\C:\\Results\\table.txt", ""},
      {__LINE__, "\\\\?\\C:\\Results\\aux.txt", ""},  // taken as it is below \\?\.
      {__LINE__, "auxiliary.txt", ""},
      {__LINE__, "com0", ""},
      {__LINE__, "com10", ""},
      {__LINE__, "lpt", ""},
      {__LINE__, "nul\\table.txt", ""},
      {__LINE__, "x.nul", ""},
      {__LINE__, "table.txt", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(device_of_path(c.path), kWindows ? c.device : "");
  }
}

// A name beyond ASCII reaches the file system as its characters: UTF-8 bytes
// everywhere, and on Windows ANSI bytes too where they are not UTF-8.
TEST_F(Names, CharactersBeyondAsciiNameTheFile) {
  struct Case { int line; std::string bytes; std::u8string name; };
  std::vector<Case> cases = {
      {__LINE__, "mod\xC3\xA8le.dis", u8"modèle.dis"},
      {__LINE__, "wa\xC5\x82" "brzych.dis", u8"wałbrzych.dis"},
      {__LINE__, "\xCE\xBC\xCE\xBF\xCE\xBD\xCF\x84\xCE\xAD\xCE\xBB\xCE\xBF.hds", u8"μοντέλο.hds"},
      {__LINE__, "\xD0\xBC\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8C.hds", u8"модель.hds"},
      {__LINE__, "\xE6\xA8\xA1\xE5\x9E\x8B.txt", u8"模型.txt"},
  };
#ifdef _WIN32
  if (::GetACP() == 1252) cases.push_back({__LINE__, "caf\xE9.dis", u8"café.dis"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const OpenResult opened = os().open(c.bytes.c_str(), OpenAccess::kReadWrite, kOpenCreate);
    ASSERT_GE(opened.fd, 0) << opened.error;
    const int fd = opened.fd;
    EXPECT_EQ(os().write(fd, "x", 1), 1);
    os().close(fd);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(c.name)));
    FileStatus status;
    ASSERT_EQ(os().stat(c.bytes.c_str(), &status), 0);
    EXPECT_EQ(status.kind, FileKind::kRegular);
    EXPECT_EQ(status.size, 1);
  }
}

TEST_F(Names, AFolderOpenedAsAFileIsOne) {
  std::filesystem::create_directory("adir");
  for (OpenAccess access : {OpenAccess::kReadWrite, OpenAccess::kWrite}) {
    const OpenResult opened = os().open("adir", access, kOpenCreate);
    EXPECT_EQ(opened.fd, -1);
    EXPECT_EQ(opened.error, EISDIR);
  }
}

// A walk never opens a device (on Windows a serial port could keep its read
// waiting): it fails naming the device. Elsewhere the name is a file's.
TEST_F(Names, AWalkNeverOpensADevice) {
  struct Case { int line; std::string path; std::string device; };
  const Case kCases[] = {
      {__LINE__, "AUX", "AUX"},
      {__LINE__, "nul.hds", "NUL"},
      {__LINE__, "Com1.hds", "COM1"},
      {__LINE__, "lpt9", "LPT9"},
      {__LINE__, "con.x.y", "CON"},
      {__LINE__, "auxiliary.hds", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const WalkFile file = open_for_walk(c.path);
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.device, kWindows ? c.device : "");
    EXPECT_EQ(file.error, kWindows && !c.device.empty() ? EINVAL : ENOENT);
  }
}

// A file held by one open is refused to a second that asks the same, and
// only to it: a reader and a writer still get in (standard output may be
// the file), and once the holder closes, so does the next holder.
TEST_F(Names, AHeldFileRefusesTheNextHolderOnly) {
  const int held = os().open("table.txt", OpenAccess::kReadWrite, kOpenCreate | kOpenExclusive).fd;
  ASSERT_GE(held, 0);
  EXPECT_EQ(os().write(held, "table\n", 6), 6);
  const OpenResult refused =
      os().open("table.txt", OpenAccess::kReadWrite, kOpenCreate | kOpenExclusive);
  EXPECT_EQ(refused.fd, -1);
  EXPECT_EQ(refused.error, EWOULDBLOCK);
  for (OpenAccess access : {OpenAccess::kRead, OpenAccess::kReadWrite}) {
    const int other = os().open("table.txt", access, 0).fd;
    ASSERT_GE(other, 0);
    char bytes[6] = {};
    EXPECT_EQ(os().read(other, bytes, sizeof bytes), 6);
    if (access == OpenAccess::kReadWrite) {
      EXPECT_EQ(os().write(other, "more\n", 5), 5);
    }
    os().close(other);
  }
  EXPECT_EQ(os().truncate(held, 3), 0);
  os().close(held);
  const int next = os().open("table.txt", OpenAccess::kReadWrite, kOpenCreate | kOpenExclusive).fd;
  EXPECT_GE(next, 0);
  os().close(next);
}

// A test's streams are files or pipes, never a console of its own: the run
// never waits for Enter here.
TEST(NamesOfThisSystem, ARunWithoutAConsoleOfItsOwnNeverWaits) {
  EXPECT_FALSE(platform::console_closes_with_the_run());
}

}  // namespace
}  // namespace recio
