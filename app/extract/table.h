// app/extract/table.h: the table varnel-extract writes. By default varnel's
// table: a header line of titles and year labels, then a line per cell (cell
// number, row, column, one head per column), edited by the project's
// fixed-format statements from single-precision heads, every column on the
// cell's line however many there are. With a layer column, the lines of
// each layer in turn. With double-precision heads the same fields are edited
// from the file's own values; as CSV, comma-separated values with two
// decimals, dry cells empty. The file the lines go to is the output file's
// concern (app/extract/output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/heads/calendar.h"

namespace varnel::extract {

struct Table {
  std::int32_t nrows = 0, ncols = 0;
  std::vector<std::int32_t> layers;  // the layers' lines in this order
  bool layer_column = false;
  std::vector<Month> columns;
  bool double_values = false;
  bool file_double = false;  // the heads file holds double-precision values
  // Column c's value for line n (layer l's cells are lines l * cells to
  // (l + 1) * cells - 1) at values[c * lines() + n], as float or double.
  const void* values = nullptr;

  std::int64_t cells() const { return std::int64_t{nrows} * ncols; }
  std::int64_t lines() const { return cells() * static_cast<std::int64_t>(layers.size()); }
};

struct TableOutput {
  bool csv = false;
  std::vector<double> dry;     // CSV: values left empty besides 1e30 and above
};

// Writes the table on the connected unit `unit`.
void write_table(int unit, const Table& table, const TableOutput& output);

// The CSV table's values: two decimals, a dry cell left empty. Dry are NaN,
// magnitudes of 1e30 and above, and the `dry` values given, compared in the
// precision of the values (as the file stored them, or as single-precision
// values).
class CsvValues {
 public:
  CsvValues(const std::vector<double>& dry, bool double_values);
  bool dry(double value) const;
  // `value` edited onto the end of `line`, or nothing for a dry cell.
  void append(std::string& line, double value) const;

 private:
  std::vector<double> dry_;
};

}  // namespace varnel::extract
