// Lines of one format written by one call: the file and the system writes are
// those of one statement per line, whatever the format, the number of lines,
// and whatever memory or threads the system refuses on the way.
#include "recio/write_lines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "recio/connect.h"
#include "recio/sys/os.h"
#include "recio/write.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using varnel::testing::make_temp_dir;
using varnel::testing::read_file;

constexpr Location kOpenAt{"varneldbf", 177};
constexpr Location kAt{"varneldbf", 183};
constexpr int kUnit = 11;

// Sizes of the system writes made, in order.
std::vector<std::size_t> writes_made;
ByteCount logged_write(int fd, const void* data, std::size_t n) {
  writes_made.push_back(n);
  return ::write(fd, data, n);
}
void* no_mapping(std::size_t, std::size_t) {
  errno = ENOMEM;
  return nullptr;
}
int no_thread(ThreadBody, void*, std::size_t, ThreadHandle*) { return EAGAIN; }

// `lines` lines of `integer_count` integers and `real_count` reals of type
// Real, kept as columns: integer j of line n at integers[n + j * lines],
// real likewise.
template <class Real>
class Columns final : public LineItems {
 public:
  Columns(std::size_t lines, std::size_t integer_count, std::size_t real_count,
          std::vector<std::int32_t> integers, std::vector<Real> reals)
      : LineItems(integer_count, real_count > 0 ? reals.data() : nullptr, real_count,
                  static_cast<std::ptrdiff_t>(lines)),
        lines_(lines),
        integers_(std::move(integers)),
        reals_(std::move(reals)) {}
  Columns(const Columns&) = delete;  // reals() points into this object's own vector

  void integers(std::size_t first, std::size_t count, std::int32_t* out,
                std::size_t column) const override {
    for (std::size_t j = 0; j < integer_count(); ++j) {
      for (std::size_t i = 0; i < count; ++i) out[i + j * column] = integer(first + i, j);
    }
  }
  std::int32_t integer(std::size_t line, std::size_t j) const {
    return integers_[line + j * lines_];
  }
  // Real item j of line n as its own statement writes it.
  void write_real(std::size_t line, std::size_t j) const {
    if constexpr (std::is_same_v<Real, float>) {
      write_real_item(reals_[line + j * lines_]);
    } else {
      write_double_item(reals_[line + j * lines_]);
    }
  }

 private:
  std::size_t lines_;
  std::vector<std::int32_t> integers_;
  std::vector<Real> reals_;
};

template <class Real = float>
Columns<Real> make_columns(std::size_t lines, std::size_t integer_count, std::size_t real_count) {
  std::mt19937 random(static_cast<unsigned>(lines * 31 + integer_count * 7 + real_count));
  std::vector<std::int32_t> integers(lines * integer_count);
  for (std::int32_t& value : integers) value = static_cast<std::int32_t>(random() % 200000) - 50000;
  std::vector<Real> reals(lines * real_count);
  for (Real& value : reals) value = static_cast<Real>(random() % 1000000) / Real{997} - Real{300};
  return Columns<Real>(lines, integer_count, real_count, std::move(integers), std::move(reals));
}

struct Written {
  std::string file;
  std::vector<std::size_t> writes;
};

// A new file of a header line, then the lines: by write_lines() when
// `by_call`, else one statement per line; under the system calls `calls`.
template <class Real>
Written write_file_of(const std::string& path, std::string_view format,
                      const Columns<Real>& items, std::size_t lines, bool by_call,
                      const OsCalls& calls) {
  OsCalls logged = calls;
  logged.write = logged_write;
  writes_made.clear();
  std::remove(path.c_str());  // a file that is there already is cut by the first statement
  {
    OsCallsOverride system(logged);
    open_unit(kUnit, path, Form::kFormatted, kOpenAt);
    begin_formatted_write(kUnit, "(a)", kAt);
    write_text_item("      node  row  col");
    end_write();
    if (by_call) {
      write_lines(kUnit, format, lines, items, kAt);
    } else {
      for (std::size_t n = 0; n < lines; ++n) {
        begin_formatted_write(kUnit, format, kAt);
        for (std::size_t j = 0; j < items.integer_count(); ++j) {
          write_integer_item(items.integer(n, j));
        }
        for (std::size_t j = 0; j < items.real_count(); ++j) items.write_real(n, j);
        end_write();
      }
    }
    close_unit(kUnit, {"varneldbf", 186});
  }
  return {read_file(path), writes_made};
}

TEST(WriteLines, WritesWhatOneStatementPerLineWrites) {
  struct Case { int line; const char* format; std::size_t integers, reals, lines; };
  const Case kCases[] = {
      {__LINE__, "(i10,2i5,70f10.2)", 3, 10, 20011},  // chunks: a first, whole ones, a short last
      {__LINE__, "(i10,2i5,70f10.2)", 3, 10, 1},      // the learning line alone
      {__LINE__, "(i10,2i5,70f10.2)", 3, 10, 0},
      {__LINE__, "(i10,2i5,70f10.2)", 3, 0, 3000},    // no real items
      {__LINE__, "(1x,8f9.3)", 0, 8, 3000},           // no integer items
      {__LINE__, "('<',i3,2x,i8.3,'|',f12.3,f16.6,1x)", 2, 2, 3000},
      {__LINE__, "(i0,f8.2)", 1, 1, 3000},            // no layout: the width follows the value
      {__LINE__, "(i6)", 2, 0, 300},                  // no layout: two records a line
  };
  const std::string dir = make_temp_dir("lines");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Columns items = make_columns(c.lines, c.integers, c.reals);
    const Written want = write_file_of(dir + "/statements.txt", c.format, items, c.lines, false, os());
    const Written got = write_file_of(dir + "/lines.txt", c.format, items, c.lines, true, os());
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.writes, want.writes);
  }
}

// 64-bit reals: the lines built ahead are the statements' lines too, on
// the layout's path and on the statements' own.
TEST(WriteLines, WritesWhatOneStatementPerLineWritesOfDoubles) {
  struct Case { int line; const char* format; std::size_t integers, reals, lines; };
  const Case kCases[] = {
      {__LINE__, "(i10,2i5,70f10.2)", 3, 10, 5011},
      {__LINE__, "('<',i3,2x,i8.3,'|',f12.3,f16.6,1x)", 2, 2, 3000},
      {__LINE__, "(i0,f8.2)", 1, 1, 300},  // no layout: the width follows the value
  };
  const std::string dir = make_temp_dir("double-lines");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Columns items = make_columns<double>(c.lines, c.integers, c.reals);
    const Written want = write_file_of(dir + "/statements.txt", c.format, items, c.lines, false, os());
    const Written got = write_file_of(dir + "/lines.txt", c.format, items, c.lines, true, os());
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.writes, want.writes);
  }
}

// Without memory to build lines in, the lines go through the statements;
// without threads, the calling thread builds them: the same file either way,
// in the system writes that the statements make under the same refusal (the
// file's own buffer is the smaller one when memory is refused).
TEST(WriteLines, WritesTheSameWhenTheSystemRefusesMemoryOrThreads) {
  OsCalls refuse_memory = os();
  refuse_memory.map_memory = no_mapping;
  OsCalls refuse_threads = os();
  refuse_threads.start_thread = no_thread;
  struct Case { int line; const OsCalls& calls; };
  const Case kCases[] = {{__LINE__, refuse_memory}, {__LINE__, refuse_threads}};
  const std::string dir = make_temp_dir("lines");
  const Columns items = make_columns(20011, 3, 10);
  const std::string file =
      write_file_of(dir + "/plain.txt", "(i10,2i5,70f10.2)", items, 20011, false, os()).file;
  ASSERT_EQ(file.size(), 22 + 20011 * 122u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Written want =
        write_file_of(dir + "/statements.txt", "(i10,2i5,70f10.2)", items, 20011, false, c.calls);
    EXPECT_EQ(want.file, file);
    const Written got =
        write_file_of(dir + "/lines.txt", "(i10,2i5,70f10.2)", items, 20011, true, c.calls);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.writes, want.writes);
  }
}

}  // namespace
}  // namespace recio
