// recio/write_lines.cc: the first line goes through the statement calls and
// teaches the line's layout; the others are built from it, ahead on worker
// threads, and handed to the unit as their statements would hand them over.
// When the layout is empty (a line that cannot be built again, such as one
// with a field whose width follows its value) or no memory to build in can
// be had, the other lines go through the statement calls too.
#include "recio/write_lines.h"

#include <algorithm>

#include "recio/format/record_layout.h"
#include "recio/pipeline/record_pipeline.h"
#include "recio/statement/built_records.h"
#include "recio/statement/failure.h"
#include "recio/units/units.h"
#include "recio/write.h"

namespace recio {
namespace {

// Integer items are taken for up to this many lines at a time, in columns
// of this many lines' entries (fewer for lines of many integer items).
constexpr std::size_t kStretchLines = 256;
constexpr std::size_t kIntegerRoom = LineItems::kMostIntegerItems;

std::size_t lines_per_stretch(const LineItems& items) {
  const std::size_t integers = items.integer_count();
  return integers == 0 ? kStretchLines : std::min(kStretchLines, kIntegerRoom / integers);
}

// Line `line` as one statement, its integer items at integers[j * column];
// learns the layout into `learn` when given.
void write_line(int unit, std::string_view format, const LineItems& items, std::size_t line,
                const std::int32_t* integers, std::size_t column, RecordLayout* learn,
                const Location& where) {
  begin_formatted_write(unit, format, where);
  if (learn != nullptr) learn_record_layout(*learn);
  for (std::size_t j = 0; j < items.integer_count(); ++j) {
    write_integer_item(integers[j * column]);
  }
  if (items.real_count() > 0) {
    if (items.reals() != nullptr) {
      write_real_items(items.reals() + line, items.real_count(), items.real_stride());
    } else {
      write_double_items(items.double_reals() + line, items.real_count(), items.real_stride());
    }
  }
  end_write();
}

// Lines from `first_line` on, built from the layout the line before them
// was written with.
class LayoutLines final : public RecordSource {
 public:
  LayoutLines(const RecordLayout& layout, const LineItems& items, std::size_t first_line)
      : layout_(layout), items_(items), first_line_(first_line) {}

  void build(std::size_t first, std::size_t count, char* out) const override {
    if (items_.double_reals() != nullptr) {
      build_from(items_.double_reals(), first, count, out);
    } else {
      build_from(items_.reals(), first, count, out);
    }
  }

 private:
  template <class Real>
  void build_from(const Real* reals, std::size_t first, std::size_t count, char* out) const {
    std::int32_t integers[kIntegerRoom];
    const std::size_t per = lines_per_stretch(items_);
    if (items_.real_count() == 0) reals = nullptr;
    std::size_t line = first_line_ + first;
    while (count > 0) {
      const std::size_t lines = std::min(count, per);
      if (items_.integer_count() > 0) items_.integers(line, lines, integers, per);
      out = layout_.build(out, lines, integers, static_cast<std::ptrdiff_t>(per),
                          reals != nullptr ? reals + line : nullptr, items_.real_stride());
      line += lines;
      count -= lines;
    }
  }

  const RecordLayout& layout_;
  const LineItems& items_;
  const std::size_t first_line_;
};

}  // namespace

void write_lines(int unit, std::string_view format, std::size_t lines, const LineItems& items,
                 const Location& where) {
  if (lines == 0) return;
  if (items.integer_count() > kIntegerRoom) {
    const StatementContext context{unit, where};
    internal_error(&context, "Lines of more integer items than write_lines takes");
  }
  std::int32_t integers[kIntegerRoom];
  RecordLayout layout;
  items.integers(0, 1, integers, 1);
  write_line(unit, format, items, 0, integers, 1, &layout, where);
  if (!layout.empty() && write_records_by_pipeline(unit, LayoutLines(layout, items, 1),
                                                   layout.length(), lines - 1, where)) {
    return;
  }
  const std::size_t per = lines_per_stretch(items);
  for (std::size_t line = 1; line < lines; line += per) {
    const std::size_t count = std::min(per, lines - line);
    if (items.integer_count() > 0) items.integers(line, count, integers, per);
    for (std::size_t i = 0; i < count; ++i) {
      write_line(unit, format, items, line + i, integers + i, per, nullptr, where);
    }
  }
}

}  // namespace recio
