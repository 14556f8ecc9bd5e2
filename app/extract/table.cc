// app/extract/table.cc: the table's lines and the file they go to.
#include "app/extract/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "app/extract/extract.h"
#include "app/file_path.h"
#include "recio/connect.h"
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

// The temporary file being written, removed if the run ends before it is
// renamed into place (the units are closed by then).
std::string temporary_file;

void remove_temporary_file() {
  if (temporary_file.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(varnel::file_path(temporary_file), ignored);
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

  const Table& table() const { return table_; }
  std::int64_t count() const { return table_.lines(); }
  std::int64_t cell(std::int64_t line) const { return line % cells_ + 1; }
  std::int64_t row(std::int64_t line) const { return line % cells_ / table_.ncols + 1; }
  std::int64_t column(std::int64_t line) const { return line % cells_ % table_.ncols + 1; }
  std::int32_t layer(std::int64_t line) const {
    return table_.layers[static_cast<std::size_t>(line / cells_)];
  }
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
    for (std::size_t i = 0; i < count; ++i) {
      const auto line = static_cast<std::int64_t>(first + i);
      out[i] = static_cast<std::int32_t>(rows_.cell(line));
      out[column + i] = static_cast<std::int32_t>(rows_.row(line));
      out[2 * column + i] = static_cast<std::int32_t>(rows_.column(line));
      if (layer) out[3 * column + i] = rows_.layer(line);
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
  recio::write_text_item("      node");
  recio::write_text_item("  row");
  recio::write_text_item("  col");
  if (table.layer_column) recio::write_text_item("  lay");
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

// A CSV value is an F field of this width, its blanks dropped: wide enough
// that every value the table keeps (below 1e30) has blanks ahead of it, so
// that a value below 1 shows its leading 0.
constexpr std::size_t kCsvField = 40;

// The values of one line as text: after edit(n), [c] is line n's value of
// column c, edited in kCsvField characters and its blanks dropped.
class CsvValues {
 public:
  explicit CsvValues(const Rows& rows)
      : rows_(rows),
        format_(format_of(rows.table().columns.size())),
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
  // "(Nf40.2)" for N columns.
  static std::string format_of(std::size_t columns) {
    std::string format = "(";
    format += std::to_string(columns);
    format += 'f';
    format += std::to_string(kCsvField);
    format += ".2)";
    return format;
  }

  const Rows& rows_;
  const std::string format_;
  std::string text_;
};

void write_csv(int unit, const Rows& rows, const TableOutput& output) {
  const Table& table = rows.table();
  std::string line = table.layer_column ? "cell,row,col,layer" : "cell,row,col";
  for (const Month& month : table.columns) {
    line += ',';
    line += trimmed(label(month));
  }
  write_line(unit, line);

  // A dry value is compared in the table's precision, as the file stored it.
  std::vector<double> dry;
  for (const double d : output.dry) dry.push_back(table.double_values ? d : static_cast<float>(d));
  CsvValues texts(rows);
  for (std::int64_t n = 0; n < rows.count(); ++n) {
    line.clear();
    line += std::to_string(rows.cell(n)) + ',' + std::to_string(rows.row(n)) + ',' +
            std::to_string(rows.column(n));
    if (table.layer_column) line += ',' + std::to_string(rows.layer(n));
    texts.edit(n);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      line += ',';
      const double value = rows.value(c, n);
      if (std::isnan(value) || std::fabs(value) >= kDryMagnitude) continue;
      if (std::find(dry.begin(), dry.end(), value) != dry.end()) continue;
      line += texts[c];
    }
    write_line(unit, line);
  }
}

// The kinds of table: each is one writer of the same rows.
enum class TableKind : std::uint8_t { kFixed, kCsv };

void write_to(int unit, const Table& table, const TableOutput& output) {
  const Rows rows(table);
  switch (output.csv ? TableKind::kCsv : TableKind::kFixed) {
    case TableKind::kFixed: write_fixed(unit, rows); break;
    case TableKind::kCsv: write_csv(unit, rows, output); break;
  }
}

// A name for the temporary file in the output's folder that no file has.
std::string temporary_name(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::random_device random;
  for (;;) {
    char tag[16];
    const auto [end, error] = std::to_chars(tag, tag + sizeof tag, random(), 36);
    (void)error;
    const std::string name = path.substr(0, start) + "." + path.substr(start) + "." +
                             std::string(tag, end) + ".partial";
    std::error_code ec;
    if (!std::filesystem::exists(varnel::file_path(name), ec) && !ec) return name;
  }
}

}  // namespace

void write_table(const Table& table, const TableOutput& output) {
  if (output.path == "-") {
    write_to(kStandardOutputUnit, table, output);
    return;
  }
  temporary_file = temporary_name(output.path);
  std::atexit(remove_temporary_file);
  recio::open_unit(kTableUnit, temporary_file, recio::Form::kFormatted, at(kTableOpenLine));
  write_to(kTableUnit, table, output);
  recio::close_unit(kTableUnit, at(kTableCloseLine));
  std::error_code error;
  std::filesystem::rename(varnel::file_path(temporary_file), varnel::file_path(output.path), error);
  if (error) fail_data(output.path + ": the table cannot be put in place: " + error.message());
  temporary_file.clear();
}

}  // namespace varnel::extract
