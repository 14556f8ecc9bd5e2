// app/extract/table.cc: the table's lines.
#include "app/extract/table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// A CSV value is an F field of this width, its blanks dropped: wide enough
// that every value the table keeps (below 1e30) has blanks ahead of it, so
// that a value below 1 shows its leading 0.
constexpr std::size_t kCsvField = 40;

// "(Nf40.2)" for N values.
std::string csv_format(std::size_t values) {
  std::string format = "(";
  format += std::to_string(values);
  format += 'f';
  format += std::to_string(kCsvField);
  format += ".2)";
  return format;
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

// ---- the rows --------------------------------------------------------------

// The table's lines as rows, for every writer: line n is cell n % cells of
// the n / cells-th layer taken, numbered from 1 across each row of the grid.
class Rows {
 public:
  explicit Rows(const Table& table) : table_(table), cells_(table.cells()) {}

  // Where a line lies: its cell number, row and column (from 1) and the
  // index of its layer among those taken.
  struct Place {
    std::int64_t cell = 1;
    std::int32_t row = 1;
    std::int32_t column = 1;
    std::size_t layer = 0;
  };

  const Table& table() const { return table_; }
  std::int64_t count() const { return table_.lines(); }
  Place place(std::int64_t line) const {
    const std::int64_t cell = line % cells_;
    return Place{cell + 1, static_cast<std::int32_t>(cell / table_.ncols + 1),
                 static_cast<std::int32_t>(cell % table_.ncols + 1), static_cast<std::size_t>(line / cells_)};
  }
  // Moves `place` to the next line's, counting on rather than dividing.
  void advance(Place& place) const {
    if (place.cell++ == cells_) {
      place = Place{1, 1, 1, place.layer + 1};
    } else if (place.column++ == table_.ncols) {
      place.column = 1;
      ++place.row;
    }
  }
  std::int32_t layer(const Place& place) const { return table_.layers[place.layer]; }
  // Column c's value of every line, line n's at values<Real>()[n + c * count()].
  template <class Real>
  const Real* values() const {
    return static_cast<const Real*>(table_.values);
  }
  double value(std::size_t column, std::int64_t line) const {
    const std::int64_t at = static_cast<std::int64_t>(column) * count() + line;
    return table_.double_values ? values<double>()[at] : values<float>()[at];
  }

 private:
  const Table& table_;
  const std::int64_t cells_;
};

// ---- the fixed table: varnel's, every line through write_lines() ---------

class CellItems final : public recio::LineItems {
 public:
  template <class Real>
  CellItems(const Rows& rows, const Real* values)
      : LineItems(rows.table().layer_column ? 4 : 3, values, rows.table().columns.size(),
                  rows.count()),
        rows_(rows) {}

  void integers(std::size_t first, std::size_t count, std::int32_t* out,
                std::size_t column) const override {
    const bool layer = rows_.table().layer_column;
    Rows::Place place = rows_.place(static_cast<std::int64_t>(first));
    for (std::size_t i = 0; i < count; ++i, rows_.advance(place)) {
      out[i] = static_cast<std::int32_t>(place.cell);
      out[column + i] = place.row;
      out[2 * column + i] = place.column;
      if (layer) out[3 * column + i] = rows_.layer(place);
    }
  }

 private:
  const Rows& rows_;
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

// The heads in F10.2 fields, from the file's own values in either precision.
void write_fixed(int unit, const Rows& rows) {
  const Table& table = rows.table();
  write_header(unit, table);
  const std::string format = std::string(table.layer_column ? "(i10,3i5," : "(i10,2i5,") +
                             fields(table.columns.size()) + "f10.2)";
  const auto lines = static_cast<std::size_t>(rows.count());
  if (table.double_values) {
    recio::write_lines(unit, format, lines, CellItems(rows, rows.values<double>()),
                       at(kTableCellLine));
  } else {
    recio::write_lines(unit, format, lines, CellItems(rows, rows.values<float>()),
                       at(kTableCellLine));
  }
}

// ---- CSV -----------------------------------------------------------------

// The values of one line as text: after edit(n), [c] is line n's value of
// column c, edited in kCsvField characters and its blanks dropped.
class LineTexts {
 public:
  explicit LineTexts(const Rows& rows)
      : rows_(rows),
        format_(csv_format(rows.table().columns.size())),
        text_(rows.table().columns.size() * kCsvField, ' ') {}

  void edit(std::int64_t line) {
    const std::size_t columns = rows_.table().columns.size();
    if (columns == 0) return;
    recio::begin_internal_write(text_.data(), text_.size(), format_, at(kTableCellLine));
    if (rows_.table().double_values) {
      recio::write_double_items(rows_.values<double>() + line, columns, rows_.count());
    } else {
      recio::write_real_items(rows_.values<float>() + line, columns, rows_.count());
    }
    recio::end_write();
  }
  std::string_view operator[](std::size_t column) const {
    return trimmed(std::string_view(text_).substr(column * kCsvField, kCsvField));
  }

 private:
  const Rows& rows_;
  const std::string format_;
  std::string text_;
};

void write_csv(int unit, const Rows& rows, const TableOutput& output) {
  const Table& table = rows.table();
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
  const CsvValues values(output.dry, table.double_values && table.file_double);
  LineTexts texts(rows);
  Rows::Place place;
  for (std::int64_t n = 0; n < rows.count(); ++n, rows.advance(place)) {
    line.clear();
    line += std::to_string(place.cell) + ',' + std::to_string(place.row) + ',' + std::to_string(place.column);
    if (table.layer_column) line += ',' + std::to_string(rows.layer(place));
    texts.edit(n);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      line += ',';
      if (!values.dry(rows.value(c, n))) line += texts[c];
    }
    write_line(unit, line);
  }
}

// The kinds of table: each is one writer of the same rows.
enum class TableKind : std::uint8_t { kFixed, kCsv };

}  // namespace

void write_table(int unit, const Table& table, const TableOutput& output) {
  const Rows rows(table);
  switch (output.csv ? TableKind::kCsv : TableKind::kFixed) {
    case TableKind::kFixed: write_fixed(unit, rows); break;
    case TableKind::kCsv: write_csv(unit, rows, output); break;
  }
}

CsvValues::CsvValues(const std::vector<double>& dry, bool double_values) {
  for (const double d : dry) dry_.push_back(double_values ? d : static_cast<float>(d));
}

bool CsvValues::dry(double value) const {
  return std::isnan(value) || std::fabs(value) >= kDryMagnitude ||
         std::find(dry_.begin(), dry_.end(), value) != dry_.end();
}

void CsvValues::append(std::string& line, double value) const {
  if (dry(value)) return;
  char text[kCsvField];
  recio::begin_internal_write(text, sizeof text, csv_format(1), at(kTableCellLine));
  recio::write_double_item(value);
  recio::end_write();
  line += trimmed(std::string_view(text, sizeof text));
}

}  // namespace varnel::extract
