// The head table: a header line of titles and year labels, then one line per
// cell (cell number, row, column, one head per year), in cell-number order.
#include <string_view>

#include "app/driver.h"
#include "recio/connect.h"
#include "recio/write.h"
#include "recio/write_lines.h"

namespace varnel {
namespace {

constexpr std::string_view kHeaderFormat = "(a10,2a5,70a10)";
constexpr std::string_view kCellFormat = "(i10,2i5,70f10.2)";

// The items of the cell lines: cell number, row and column (cells count row
// after row from 0, and cell c is number c + 1), then the cell's head of
// every year from the year table.
class CellItems final : public recio::LineItems {
 public:
  explicit CellItems(const Run& run)
      : LineItems(3, run.years() > 0 ? run.eheads.data() : nullptr,
                  static_cast<std::size_t>(run.years()), run.cells()),
        run_(run) {}

  void integers(std::size_t first, std::size_t count, std::int32_t* out,
                std::size_t column) const override {
    const auto cell = static_cast<std::int64_t>(first);
    auto row = static_cast<std::int32_t>(cell / run_.ncols + 1);
    auto col = static_cast<std::int32_t>(cell % run_.ncols + 1);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<std::int32_t>(cell + static_cast<std::int64_t>(i) + 1);
      out[column + i] = row;
      out[2 * column + i] = col;
      if (++col > run_.ncols) {
        col = 1;
        ++row;
      }
    }
  }

 private:
  const Run& run_;
};

}  // namespace

void write_head_table(Run& run) {
  // The table never replaces the discretization file, the input of the run.
  // The file is let go before the OPEN, which then finds free the descriptor
  // that the hold took.
  const std::string_view out_name(run.out_name, kOutNameLength);
  if (run.dis_file.is_named(out_name)) {
    recio::refuse_open(kTextUnit, "Output file is the discretization file", at(177));
  }
  run.dis_file.release();
  // The table is held from its OPEN to its CLOSE: a second run writing the
  // same file ends at its OPEN, before it cuts a byte of this one.
  recio::open_unit(kTextUnit, out_name, recio::Form::kFormatted, at(177), recio::Hold::kExclusive);

  recio::begin_formatted_write(kTextUnit, kHeaderFormat, at(179));
  recio::write_text_item("      node");
  recio::write_text_item("  row");
  recio::write_text_item("  col");
  for (std::int64_t year = 0; year < run.years(); ++year) {
    recio::write_text_item(std::string_view(&run.chyr[year * kLabelLength], kLabelLength));
  }
  recio::end_write();

  recio::write_lines(kTextUnit, kCellFormat, static_cast<std::size_t>(run.cells()),
                     CellItems(run), at(183));

  recio::close_unit(kTextUnit, at(186));
}

}  // namespace varnel
