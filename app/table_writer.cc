// The head table: a header line of titles and year labels, then one line per
// cell (cell number, row, column, one head per year), in cell-number order.
#include <string_view>

#include "app/varneldbf.h"
#include "recio/connect.h"
#include "recio/format/record_layout.h"
#include "recio/ahead/record_pipeline.h"
#include "recio/write.h"

namespace varnel {
namespace {

constexpr std::string_view kHeaderFormat = "(a10,2a5,70a10)";
constexpr std::string_view kCellFormat = "(i10,2i5,70f10.2)";

// The row and column of a cell (cells count row after row from 0).
std::int32_t row_of(const Run& run, std::int64_t cell) {
  return static_cast<std::int32_t>(cell / run.ncols + 1);
}
std::int32_t col_of(const Run& run, std::int64_t cell) {
  return static_cast<std::int32_t>(cell % run.ncols + 1);
}

// The line of one cell through the statement calls; learns the line's layout
// into `learn` when given.
void write_cell_line(const Run& run, std::int64_t cell, recio::RecordLayout* learn) {
  recio::begin_formatted_write(kTextUnit, kCellFormat, at(183));
  if (learn != nullptr) recio::learn_record_layout(*learn);
  recio::write_integer_item(run.node[cell]);
  recio::write_integer_item(row_of(run, cell));
  recio::write_integer_item(col_of(run, cell));
  const std::int64_t years = run.years();
  if (years > 0) {
    recio::write_real_items(run.eheads.data() + cell, static_cast<std::size_t>(years),
                            run.cells());
  }
  recio::end_write();
}

// Cell lines from the first cell on, built from the layout the line of cell 0
// was written with: every cell line has the same items.
class CellLines final : public recio::RecordSource {
 public:
  CellLines(const Run& run, const recio::RecordLayout& layout, std::int64_t first_cell)
      : run_(run), layout_(layout), first_cell_(first_cell) {}

  void build(std::size_t first, std::size_t count, char* out) const override {
    const std::int64_t cells = run_.cells();
    const float* const heads = run_.years() > 0 ? run_.eheads.data() : nullptr;
    std::int64_t cell = first_cell_ + static_cast<std::int64_t>(first);
    std::int32_t row = row_of(run_, cell);
    std::int32_t col = col_of(run_, cell);
    // The integer items of a stretch of lines in three columns: cell
    // number, row, column.
    constexpr std::size_t kLines = 256;
    std::int32_t items[3 * kLines];
    while (count > 0) {
      const std::size_t lines = count < kLines ? count : kLines;
      for (std::size_t i = 0; i < lines; ++i) {
        items[i] = run_.node[cell + static_cast<std::int64_t>(i)];
        items[kLines + i] = row;
        items[2 * kLines + i] = col;
        if (++col > run_.ncols) {
          col = 1;
          ++row;
        }
      }
      out = layout_.build(out, lines, items, kLines, heads != nullptr ? heads + cell : nullptr,
                          cells);
      cell += static_cast<std::int64_t>(lines);
      count -= lines;
    }
  }

 private:
  const Run& run_;
  const recio::RecordLayout& layout_;
  const std::int64_t first_cell_;
};

}  // namespace

void write_head_table(const Run& run) {
  // The table never replaces the discretization file, the input of the run.
  const std::string_view out_name(run.out_name, kOutNameLength);
  if (run.dis_file.known && recio::file_identity(out_name) == run.dis_file) {
    recio::refuse_open(kTextUnit, "Output file is the discretization file", at(177));
  }
  recio::open_unit(kTextUnit, out_name, recio::Form::kFormatted, at(177));

  recio::begin_formatted_write(kTextUnit, kHeaderFormat, at(179));
  recio::write_text_item("      node");
  recio::write_text_item("  row");
  recio::write_text_item("  col");
  for (std::int64_t year = 0; year < run.years(); ++year) {
    recio::write_text_item(std::string_view(&run.chyr[year * kLabelLength], kLabelLength));
  }
  recio::end_write();

  // The first cell line goes through the statement calls and teaches the
  // layout; the others are built from it, ahead on other threads.
  const std::int64_t cells = run.cells();
  if (cells > 0) {
    recio::RecordLayout layout;
    write_cell_line(run, 0, &layout);
    if (layout.empty() ||
        !recio::write_records_built_ahead(kTextUnit, CellLines(run, layout, 1), layout.length(),
                                          static_cast<std::size_t>(cells - 1), at(183))) {
      for (std::int64_t cell = 1; cell < cells; ++cell) write_cell_line(run, cell, nullptr);
    }
  }
  recio::close_unit(kTextUnit, at(186));
}

}  // namespace varnel
