// The head table: a header line of titles and year labels, then one line per
// cell (cell number, row, column, one head per year), in cell-number order.
#include <string_view>

#include "app/varneldbf.h"
#include "recio/connect.h"
#include "recio/write.h"

namespace varnel {
namespace {

constexpr std::string_view kHeaderFormat = "(a10,2a5,70a10)";
constexpr std::string_view kCellFormat = "(i10,2i5,70f10.2)";

}  // namespace

void write_head_table(const Run& run) {
  recio::open_unit(kTextUnit, std::string_view(run.out_name, kOutNameLength),
                   recio::Form::kFormatted, at(177));

  recio::begin_formatted_write(kTextUnit, kHeaderFormat, at(179));
  recio::write_text_item("      node");
  recio::write_text_item("  row");
  recio::write_text_item("  col");
  for (std::int64_t year = 0; year < run.years(); ++year) {
    recio::write_text_item(std::string_view(&run.chyr[year * kLabelLength], kLabelLength));
  }
  recio::end_write();

  const std::int64_t cells = run.cells();
  const std::int64_t years = run.years();
  const float* eheads = run.eheads.data();
  for (std::int32_t row = 1; row <= run.nrows; ++row) {
    for (std::int32_t col = 1; col <= run.ncols; ++col) {
      const std::int64_t cell = std::int64_t{row - 1} * run.ncols + (col - 1);
      recio::begin_formatted_write(kTextUnit, kCellFormat, at(183));
      recio::write_integer_item(run.node[cell]);
      recio::write_integer_item(row);
      recio::write_integer_item(col);
      if (years > 0) recio::write_real_items(eheads + cell, static_cast<std::size_t>(years), cells);
      recio::end_write();
    }
  }
  recio::close_unit(kTextUnit, at(186));
}

}  // namespace varnel
