// app/extract/table.cc: the table's lines.
#include "app/extract/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "app/extract/extract.h"
#include "recio/write.h"
#include "recio/write_lines.h"

namespace varnel::extract {
namespace {

constexpr std::size_t kLabelLength = 10;
constexpr char kMonthNumbers[] = "010203040506070809101112";
// varnel's formats hold 70 year fields; a longer table has as many fields as
// columns, so every column stays on its cell's line.
constexpr std::size_t kVarnelFields = 70;
constexpr double kDryMagnitude = 1e30;

// The fields that begin a cell's line: their titles, the same in the fixed
// table (right-aligned in their widths) and in CSV, and their widths in the
// fixed table. The layer's field is there only with a layer column.
struct CellField {
  std::string_view title;
  std::size_t width;
};
constexpr CellField kCellFields[] = {{"node", 10}, {"row", 5}, {"col", 5}, {"lay", 5}};

std::span<const CellField> cell_fields(const Table& table) {
  return std::span(kCellFields).first(table.layer_column ? 4 : 3);
}

std::string fields(std::size_t columns) { return std::to_string(std::max(columns, kVarnelFields)); }

// The column's label, as varnel forms it: "(3x,i4,1h_,a2)".
std::string label(const Month& month) {
  char text[kLabelLength];
  recio::begin_internal_write(text, sizeof text, "(3x,i4,1h_,a2)", at(kLabelLine));
  recio::write_integer_item(month.year);
  recio::write_text_item(std::string_view(&kMonthNumbers[2 * (month.month - 1)], 2));
  recio::end_write();
  return std::string(text, sizeof text);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void write_line(int unit, std::string_view text) {
  recio::begin_formatted_write(unit, "(a)", at(kTableCellLine));
  recio::write_text_item(text);
  recio::end_write();
}

// ---- one line's fields ---------------------------------------------------

// An integer right-aligned in `width` positions; asterisks when too wide.
void put_integer(std::string& line, std::int64_t value, std::size_t width) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  const std::size_t length = static_cast<std::size_t>(end - digits);
  if (length > width) {
    line.append(width, '*');
    return;
  }
  line.append(width - length, ' ');
  line.append(digits, length);
}

// A value with two decimals, rounded to nearest with ties to even on the
// exact binary value; the minus sign kept on a negative value that shows as
// zero.
std::string_view two_decimals(double value, char (&room)[400]) {
  const auto [end, error] = std::to_chars(room, room + sizeof room, value, std::chars_format::fixed, 2);
  (void)error;
  return std::string_view(room, static_cast<std::size_t>(end - room));
}

// An F10.2 field of a double, laid out as the fixed-format statements lay
// out a single-precision one.
void put_real(std::string& line, double value) {
  constexpr std::size_t kWidth = 10;
  std::string_view text;
  char room[400];
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-Infinity" : "Infinity";
  } else {
    text = two_decimals(value, room);
  }
  if (text.size() > kWidth) {
    line.append(kWidth, '*');
    return;
  }
  line.append(kWidth - text.size(), ' ');
  line.append(text);
}

class Values {
 public:
  explicit Values(const Table& table) : table_(table) {}
  double at(std::size_t column, std::int64_t line) const {
    const std::size_t index = column * static_cast<std::size_t>(table_.lines()) + static_cast<std::size_t>(line);
    return table_.double_values ? static_cast<const double*>(table_.values)[index]
                                : static_cast<const float*>(table_.values)[index];
  }

 private:
  const Table& table_;
};

// ---- the default table: varnel's, through the fast path ------------------

class CellItems final : public recio::LineItems {
 public:
  explicit CellItems(const Table& table)
      : LineItems(table.layer_column ? 4 : 3, static_cast<const float*>(table.values),
                  table.columns.size(), table.lines()),
        table_(table) {}

  // The line's cell, row, column and layer are counted on from the first
  // line's, without a division per line.
  void integers(std::size_t first, std::size_t count, std::int32_t* out,
                std::size_t column) const override {
    const std::int64_t cells = table_.cells();
    const auto line = static_cast<std::int64_t>(first);
    auto layer = static_cast<std::size_t>(line / cells);
    std::int64_t cell = line % cells;
    auto row = static_cast<std::int32_t>(cell / table_.ncols + 1);
    auto col = static_cast<std::int32_t>(cell % table_.ncols + 1);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<std::int32_t>(cell + 1);
      out[column + i] = row;
      out[2 * column + i] = col;
      if (table_.layer_column) out[3 * column + i] = table_.layers[layer];
      if (++col > table_.ncols) {
        col = 1;
        ++row;
      }
      if (++cell == cells) {
        cell = 0;
        row = 1;
        ++layer;
      }
    }
  }

 private:
  const Table& table_;
};

void write_header(int unit, const Table& table) {
  const std::string format = std::string(table.layer_column ? "(a10,3a5," : "(a10,2a5,") +
                             fields(table.columns.size()) + "a10)";
  std::vector<std::string> labels;
  for (const Month& month : table.columns) labels.push_back(label(month));
  recio::begin_formatted_write(unit, format, at(kTableHeaderLine));
  for (const CellField& field : cell_fields(table)) {
    recio::write_text_item(std::string(field.width - field.title.size(), ' ').append(field.title));
  }
  for (const std::string& text : labels) recio::write_text_item(text);
  recio::end_write();
}

void write_fixed(int unit, const Table& table) {
  write_header(unit, table);
  if (!table.double_values) {
    const std::string format = std::string(table.layer_column ? "(i10,3i5," : "(i10,2i5,") +
                               fields(table.columns.size()) + "f10.2)";
    recio::write_lines(unit, format, static_cast<std::size_t>(table.lines()), CellItems(table),
                       at(kTableCellLine));
    return;
  }
  const Values values(table);
  const std::int64_t cells = table.cells();
  std::string line;
  for (std::int64_t n = 0; n < table.lines(); ++n) {
    const std::int64_t cell = n % cells;
    line.clear();
    put_integer(line, cell + 1, 10);
    put_integer(line, cell / table.ncols + 1, 5);
    put_integer(line, cell % table.ncols + 1, 5);
    if (table.layer_column) put_integer(line, table.layers[static_cast<std::size_t>(n / cells)], 5);
    for (std::size_t c = 0; c < table.columns.size(); ++c) put_real(line, values.at(c, n));
    write_line(unit, line);
  }
}

// ---- CSV -----------------------------------------------------------------

void write_csv(int unit, const Table& table, const TableOutput& output) {
  std::string line;
  for (const CellField& field : cell_fields(table)) {
    if (!line.empty()) line += ',';
    line += field.title;
  }
  for (const Month& month : table.columns) {
    line += ',';
    line += trimmed(label(month));
  }
  write_line(unit, line);

  // A dry value is compared at the precision the file holds its values in:
  // a single-precision value stays one when the table edits it as a double.
  const CsvValues edit(output.dry, table.double_values && table.file_double);
  const Values values(table);
  const std::int64_t cells = table.cells();
  for (std::int64_t n = 0; n < table.lines(); ++n) {
    const std::int64_t cell = n % cells;
    line.clear();
    line += std::to_string(cell + 1) + ',' + std::to_string(cell / table.ncols + 1) + ',' +
            std::to_string(cell % table.ncols + 1);
    if (table.layer_column) line += ',' + std::to_string(table.layers[static_cast<std::size_t>(n / cells)]);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      line += ',';
      edit.append(line, values.at(c, n));
    }
    write_line(unit, line);
  }
}

}  // namespace

void write_table(int unit, const Table& table, const TableOutput& output) {
  if (output.csv) {
    write_csv(unit, table, output);
  } else {
    write_fixed(unit, table);
  }
}

CsvValues::CsvValues(const std::vector<double>& dry, bool double_values) {
  for (const double d : dry) dry_.push_back(double_values ? d : static_cast<float>(d));
}

void CsvValues::append(std::string& line, double value) const {
  if (std::isnan(value) || std::fabs(value) >= kDryMagnitude) return;
  if (std::find(dry_.begin(), dry_.end(), value) != dry_.end()) return;
  char room[400];
  line += two_decimals(value, room);
}

}  // namespace varnel::extract
