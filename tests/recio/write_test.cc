// Write statements: fixed-format records on units and in text values, the
// program's table formats, free-form lines, and the record buffer's reuse.
#include "recio/free_form_write.h"
#include "recio/write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "recio/units/units.h"
#include "tests/support/memory_stream.h"

// Counts heap allocations while `counting` is set, to show that a warm
// statement builds its record without one.
namespace {
bool counting = false;
long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace recio {
namespace {

using varnel::testing::attach_memory;
using varnel::testing::MemoryStream;

constexpr Location kAt{"varneldbf", 183};
constexpr int kUnit = 11;

// One item of a statement's list.
struct Item {
  enum class Kind { kInteger, kReal, kText } kind;
  std::int32_t integer = 0;
  float real = 0;
  std::string text;
  Item(std::int32_t v) : kind(Kind::kInteger), integer(v) {}
  Item(float v) : kind(Kind::kReal), real(v) {}
  Item(std::string v) : kind(Kind::kText), text(std::move(v)) {}
  Item(const char* v) : kind(Kind::kText), text(v) {}
};

void write_items(const std::vector<Item>& items) {
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::kInteger: write_integer_item(item.integer); break;
      case Item::Kind::kReal: write_real_item(item.real); break;
      case Item::Kind::kText: write_text_item(item.text); break;
    }
  }
}

std::string crlf(const std::string& record) { return record + "\r\n"; }

class WriteTest : public testing::Test {
 protected:
  void SetUp() override {
    out_ = attach_memory(kUnit, "", Form::kFormatted, true, Action::kWrite, "out.txt");
  }
  void TearDown() override { close_unit(kUnit, kAt); }

  // One fixed-format statement on the unit; returns what reached the stream.
  std::string formatted(std::string_view format, const std::vector<Item>& items) {
    const std::size_t before = out_->bytes().size();
    begin_formatted_write(kUnit, format, kAt);
    write_items(items);
    end_write();
    return out_->bytes().substr(before);
  }

  MemoryStream* out_ = nullptr;
};

TEST_F(WriteTest, FormattedRecords) {
  struct Case { int line; std::string format; std::vector<Item> items; std::string want; };
  const std::string prompt = " Enter first and last year of simulation (YYYY): ";
  const Case kCases[] = {
      {__LINE__, "(a)", {prompt}, crlf(prompt)},  // nothing added before or after
      {__LINE__, "(a10)", {"abcdefghij"}, crlf("abcdefghij")},
      {__LINE__, "(a5)", {"abcdefghij"}, crlf("abcde")},
      {__LINE__, "(a10)", {"abcde"}, crlf("     abcde")},
      {__LINE__, "(3x,i4,1h_,a2)", {2005, "07"}, crlf("   2005_07")},
      {__LINE__, "(i4,i2)", {7, 8}, crlf("   7 8")},  // items use up the format: one record
      {__LINE__, "(i4,3x,i2)", {7}, crlf("   7")},    // no blanks made by X at the end
      {__LINE__, "(i4,'ab',3x,i2)", {7}, crlf("   7ab")},  // literals after the last item
      {__LINE__, "('[',i3,']')", {5}, crlf("[  5]")},
      {__LINE__, "(2x,'lit',\"it\"\"s\")", {}, crlf("  litit\"s")},
      {__LINE__, "(i2)", {1, 2, 3}, crlf(" 1") + crlf(" 2") + crlf(" 3")},
      // Reversion to the last outer group; the X before the item is written.
      {__LINE__, "(i1,2(x,i1))", {1, 2, 3, 4, 5}, crlf("1 2 3") + crlf(" 4 5")},
      // One descriptor after another inside a repeated group, passes and reversion.
      {__LINE__, "(i1,2(i2,i1))", {1, 2, 3, 4, 5, 6, 7}, crlf("1 23 45") + crlf(" 67")},
      {__LINE__, "(i10,2i5,70f10.2)", {1, 2, 3, 1.5f, -0.0f},
       crlf("         1    2    3      1.50     -0.00")},
      {__LINE__, "(f0.2,i0,2hAb)", {-1.25f, -42}, crlf("-1.25-42Ab")},
      {__LINE__, "()", {}, crlf("")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(formatted(c.format, c.items), c.want);
  }
}

// The unit keeps the parsed format; each statement must walk it from the
// start, whether the last one stopped inside a repeated inner group, in a
// group's second pass or after a reversion.
TEST_F(WriteTest, FormatUsedAgainStartsOverWhereverTheLastStatementStopped) {
  const std::string format = "(i2,2(i1,3(i1)),i3)";
  const std::vector<Item> full = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case { int line; std::vector<Item> items; std::string want; };
  const Case kCases[] = {
      {__LINE__, {1, 2, 3}, crlf(" 123")},
      {__LINE__, full, crlf(" 123456789 10")},
      {__LINE__, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}, crlf(" 123456789 10") + crlf("12")},
      {__LINE__, {1, 2, 3, 4, 5, 6}, crlf(" 123456")},
      {__LINE__, full, crlf(" 123456789 10")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(formatted(format, c.items), c.want);
  }
}

TEST_F(WriteTest, HeaderWithMoreThan70LabelsRevertsOntoNewRecords) {
  std::vector<Item> items = {"      node", "  row",
                             "  col"};
  std::vector<std::string> labels;
  for (int year = 1900; year < 1900 + 145; ++year) {
    labels.push_back("   " + std::to_string(year) + "_07");
    items.push_back(labels.back());
  }
  std::string first = "      node  row  col";
  for (int i = 0; i < 70; ++i) first += labels[i];
  // Labels 71 to 73 fill A10, A5, A5 (cut to "   19"), then 74 to 143 the A10s.
  std::string second = labels[70] + labels[71].substr(0, 5) + labels[72].substr(0, 5);
  for (int i = 73; i < 143; ++i) second += labels[i];
  const std::string third = labels[143] + labels[144].substr(0, 5);
  ASSERT_EQ(first.size(), 720u);
  ASSERT_EQ(second.size(), 720u);
  EXPECT_EQ(formatted("(a10,2a5,70a10)", items), crlf(first) + crlf(second) + crlf(third));
}

TEST_F(WriteTest, CellLineWith70ValuesIsOneRecord) {
  std::vector<Item> items = {12, 3, 4};
  std::string want = "        12    3    4";
  for (int i = 0; i < 70; ++i) {
    items.push_back(static_cast<float>(i) + 0.125f);  // ties at two places: to even
    want += (i < 10 ? "      " : "     ") + std::to_string(i) + ".12";
  }
  EXPECT_EQ(formatted("(i10,2i5,70f10.2)", items), crlf(want));
}

TEST_F(WriteTest, RealItemsInOneCallWriteWhatSingleItemsWrite) {
  // Runs that stop at a repeat count, a group, a literal, an X, a reversion
  // onto a new record, and an I descriptor; the values are every third float.
  const float values[] = {1.5f, 0, 0, -0.0f, 0, 0, 123.456f, 0, 0, 1e30f, 0, 0, 2.5f,
                          0,    0, -7.25f, 0, 0, 0.125f, 0, 0, 9.995f, 0, 0, 3.0f};
  struct Case { int line; const char* format; std::size_t count; };
  const Case kCases[] = {
      {__LINE__, "(i3,(3f8.2))", 9},
      {__LINE__, "(i3,2(f6.1,'|'),2x,(f9.3))", 9},
      {__LINE__, "(i3,70f10.2)", 9},
      {__LINE__, "(i3,f5.1,3x,f6.2,i4)", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::size_t start = out_->bytes().size();
    begin_formatted_write(kUnit, c.format, kAt);
    write_integer_item(7);
    for (std::size_t i = 0; i < c.count; ++i) write_real_item(values[3 * i]);
    end_write();
    const std::string one_by_one = out_->bytes().substr(start);
    const std::size_t middle = out_->bytes().size();
    begin_formatted_write(kUnit, c.format, kAt);
    write_integer_item(7);
    write_real_items(values, c.count, 3);
    end_write();
    EXPECT_EQ(out_->bytes().substr(middle), one_by_one);
  }
}

TEST_F(WriteTest, WarmCellStatementAllocatesNothing) {
  const auto cell = [] {
    begin_formatted_write(kUnit, "(i10,2i5,70f10.2)", kAt);
    write_integer_item(1);
    write_integer_item(1);
    write_integer_item(1);
    for (int i = 0; i < 40; ++i) write_real_item(101.25f);
    end_write();
  };
  counting = true;
  cell();  // parses the format and grows the record buffer
  counting = false;
  EXPECT_GT(allocations, 0);
  // The memory stream keeps every byte; give it room so it does not grow.
  out_->write(std::as_bytes(std::span<const char>(std::string(4096, ' '))));
  out_->seek(static_cast<std::int64_t>(out_->bytes().size()) - 4096, Whence::kStart);
  allocations = 0;
  counting = true;
  cell();
  cell();
  counting = false;
  EXPECT_EQ(allocations, 0);
}

TEST_F(WriteTest, WriteStatementCutsAnOldLongerFile) {
  close_unit(kUnit, kAt);
  out_ = attach_memory(kUnit, "old contents, longer than the line", Form::kFormatted, true,
                       Action::kReadWrite, "out.txt");
  begin_formatted_write(kUnit, "(a)", kAt);
  write_text_item("new");
  end_write();
  EXPECT_EQ(out_->bytes(), "new\r\n");
}

TEST(InternalWrite, YearLabels) {
  struct Case { int line; std::int32_t year; std::string want; };
  const Case kCases[] = {
      {__LINE__, 2005, "   2005_07"},
      {__LINE__, -5, "     -5_07"},
      {__LINE__, 10000, "   ****_07"},
      {__LINE__, -1000, "   ****_07"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    char label[10];
    begin_internal_write(label, sizeof label, "(3x,i4,1h_,a2)", {"varneldbf", 156});
    write_integer_item(c.year);
    write_text_item("07");
    end_write();
    EXPECT_EQ(std::string(label, sizeof label), c.want);
  }
}

TEST(InternalWrite, BlankFillsAfterTheLastCharacter) {
  char text[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  begin_internal_write(text, sizeof text, "(i2,4x,i2)", {"varneldbf", 1});
  write_integer_item(7);
  end_write();
  EXPECT_EQ(std::string(text, sizeof text), " 7      ");
}

class FreeFormTest : public testing::Test {
 protected:
  void SetUp() override {
    out_ = attach_memory(6, "", Form::kFormatted, false, Action::kWrite, "stdout");
  }
  void TearDown() override { close_unit(6, kAt); }

  std::string line(const std::vector<Item>& items) {
    const std::size_t before = out_->bytes().size();
    begin_free_form_write(6, {"varneldbf", 97});
    write_items(items);
    end_write();
    return out_->bytes().substr(before);
  }

  MemoryStream* out_ = nullptr;
};

TEST_F(FreeFormTest, Lines) {
  const std::string grid = "[nlay,nrows,ncols,nper,itmuni,lenuni]";
  struct Case { int line; std::vector<Item> items; std::string want; };
  const Case kCases[] = {
      // 1 + 6 x 11 + 5 + 1 + 37 = 110 characters.
      {__LINE__, {1, 40, 50, 480, 4, 2, grid},
       crlf("           1          40          50         480           4           2 " + grid)},
      // 39 characters: two blanks between 1000 and nodes.
      {__LINE__, {"nlay*nrows*ncols = ", 1000, " nodes"},
       crlf(" nlay*nrows*ncols =         1000  nodes")},
      {__LINE__, {" Skipped: KSTP=", 1, " KPER=", 1},
       crlf("  Skipped: KSTP=           1  KPER=           1")},
      {__LINE__, {"ab", "cd  "}, crlf(" abcd  ")},  // joined, blanks kept
      {__LINE__, {0, 97}, crlf("           0          97")},
      {__LINE__, {-2147483647 - 1}, crlf(" -2147483648")},
      {__LINE__, {}, crlf("")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line(c.items), c.want);
  }
}

TEST_F(FreeFormTest, WideIntegersTakeTheRoomTheyNeed) {
  begin_free_form_write(6, {"varneldbf", 97});
  write_integer64_item(-12);
  write_integer64_item(123456789012345LL);
  write_wide_integer_item({false, 0, 7});
  write_wide_integer_item({true, 0, 0x8000000000000000});
  write_wide_integer_item({false, 1, 0});
  write_wide_integer_item({true, ~std::uint64_t{0}, ~std::uint64_t{0}});
  end_write();
  EXPECT_EQ(out_->bytes(), crlf("         -12 123456789012345           7 -9223372036854775808"
                                " 18446744073709551616 -340282366920938463463374607431768211455"));
}

}  // namespace
}  // namespace recio
